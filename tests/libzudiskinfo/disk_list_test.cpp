// SPDX-License-Identifier: MIT
// Which entries the disk list holds, in which order.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "sysfs_fixture.h"
#include "zudiskinfo/disk_list.h"

namespace {

using zu::test::SysfsFixture;

TEST(ListDisks, ShowsWhatLsblkShowsInNaturalOrder)
{
    SysfsFixture f;
    f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "100\n");
    // The number 65:160 is the one sdaa has on Linux: major 65 starts at the disk of index 16 and
    // a disk takes 16 minors, so 160 / 16 = 10 makes it index 26, the first name after sdz.
    f.disk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sdaa", 65, 160, "100\n");
    f.disk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "sdb", 8, 16, "100\n");
    std::string sda = f.disk("pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0", "sda", 8, 0, "100\n");
    f.partition(sda, "sda1", 8, 1, 1, "50\n");
    f.disk("virtual", "loop10", 7, 10, "100\n", {{"loop/backing_file", "/b\n"}});
    f.disk("virtual", "loop2", 7, 2, "100\n", {{"loop/backing_file", "/a\n"}});
    f.disk("virtual", "loop3", 7, 3, "0\n");   // nothing attached
    f.disk("virtual", "ram0", 1, 0, "8192\n"); // RAM disk
    f.disk("virtual", "zram0", 252, 0, "0\n"); // empty but shown, as lsblk does
    f.disk("virtual/nvme-subsystem/nvme-subsys0/nvme0n1", "nvme0n1", 259, 0, "100\n");
    f.disk("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0c0n1", "nvme0c0n1", 259, 1, "100\n",
           {{"hidden", "1\n"}}); // a multipath path node
    auto root = zu::fs::Dir::open(f.root());
    auto disks = zu::zudiskinfo::list_disks(*root);
    ASSERT_TRUE(disks);
    // Four names made above must be absent: the partition sda1, the unattached loop3, ram0 and the
    // hidden nvme0c0n1. Plain byte order would fail here: numbers compare by value, so loop2
    // precedes loop10, and sdb precedes the longer sdaa.
    EXPECT_EQ(*disks, (std::vector<std::string>{"loop2", "loop10", "nvme0n1", "sda", "sdb", "sdaa", "vda", "zram0"}));
}

TEST(ListDisks, EmptyAndMissing)
{
    // An existing but empty sys/block is a good answer with no disks in it, while a tree without
    // that directory, as below, gives the error ENOENT, so a caller can tell the two apart.
    SysfsFixture f;
    f.tree().dir("sys/block");
    auto root = zu::fs::Dir::open(f.root());
    auto disks = zu::zudiskinfo::list_disks(*root);
    ASSERT_TRUE(disks);
    EXPECT_TRUE(disks->empty());

    SysfsFixture bare;
    auto bare_root = zu::fs::Dir::open(bare.root());
    auto none = zu::zudiskinfo::list_disks(*bare_root);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), ENOENT);
}

} // namespace
