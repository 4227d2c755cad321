// SPDX-License-Identifier: MIT
// Which entries the list holds, in which order; which names describe() takes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "sysfs_fixture.h"
#include "fixture_sources.h"
#include "disk_list.h"

namespace {

using zu::test::SysfsFixture;

// The disks are created out of order, so the expected list can only come from sorting.
TEST(ListDisks, ShowsWhatLsblkShowsInNaturalOrder)
{
    SysfsFixture f;
    f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "100\n");
    // sdaa is the 27th sd disk. At 16 minors each it starts at 26 * 16 = 416, which is minor 160
    // in the second sd major, 65.
    f.disk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sdaa", 65, 160, "100\n");
    f.disk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "sdb", 8, 16, "100\n");
    std::string sda = f.disk("pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0", "sda", 8, 0, "100\n");
    // A partition lies inside its disk's directory and must not become a list entry of its own.
    f.partition(sda, "sda1", 8, 1, 1, "50\n");
    f.disk("virtual", "loop10", 7, 10, "100\n", {{"loop/backing_file", "/b\n"}});
    f.disk("virtual", "loop2", 7, 2, "100\n", {{"loop/backing_file", "/a\n"}});
    f.disk("virtual", "loop3", 7, 3, "0\n");                // nothing attached
    f.disk("virtual", "ram0", 1, 0, "8192\n");              // RAM disk
    f.disk("virtual", "zram0", 252, 0, "0\n");              // empty but shown, as lsblk does
    f.disk("virtual/nvme-subsystem/nvme-subsys0/nvme0n1", "nvme0n1", 259, 0, "100\n");
    f.disk("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0c0n1", "nvme0c0n1", 259, 1, "100\n",
           {{"hidden", "1\n"}}); // a multipath path node
    auto root = zu::fs::Dir::open(f.root());
    auto disks = zu::diskinfo::list_disks(*root);
    ASSERT_TRUE(disks);
    // Numbers compare by value, so loop2 precedes loop10, and a shorter letter suffix comes first,
    // so sdb precedes sdaa. sda1, loop3, ram0 and nvme0c0n1 must be absent.
    EXPECT_EQ(*disks, (std::vector<std::string>{"loop2", "loop10", "nvme0n1", "sda", "sdb", "sdaa", "vda",
                                                "zram0"}));
}

// An empty sys/block is a valid answer with no disks; a missing one is a failure that reports its
// errno.
TEST(ListDisks, EmptyAndMissing)
{
    SysfsFixture f;
    f.tree().dir("sys/block");
    auto root = zu::fs::Dir::open(f.root());
    auto disks = zu::diskinfo::list_disks(*root);
    ASSERT_TRUE(disks);
    EXPECT_TRUE(disks->empty());

    SysfsFixture bare;
    auto bare_root = zu::fs::Dir::open(bare.root());
    // Cleared so that the ENOENT checked below cannot be left over from building the fixture.
    errno = 0;
    EXPECT_FALSE(zu::diskinfo::list_disks(*bare_root));
    EXPECT_EQ(errno, ENOENT);
}

// Gives each test a disk vda of 100 sectors with one partition vda1 of 60. The root is opened
// last, once the tree is filled, and being declared after f it is destroyed before f.
class Names : public ::testing::Test {
protected:
    Names()
    {
        std::string vda = f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "100\n", {{"serial", "S"}});
        f.partition(vda, "vda1", 254, 1, 1, "60\n");
        // Gives the traversal names a real file to reach, so their refusal is not just a missing
        // target.
        f.tree().file("etc/passwd", "root:x:0:0\n");
        f.tree().file("sys/class/block/evil/dev", "254:0\n"); // a plain directory is not followed
        root.emplace(*zu::fs::Dir::open(f.root()));
    }
    std::optional<zu::diskinfo::DiskRecord> describe(std::string_view name)
    {
        return zu::diskinfo::describe(*root, name, sources.sources());
    }
    SysfsFixture f;
    zu::test::FixtureSources sources;
    std::optional<zu::fs::Dir> root;
};

TEST_F(Names, KernelNamesOfDisksAndPartitions)
{
    auto disk = describe("vda");
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->partition_nums, 1u);
    EXPECT_EQ(disk->part_type, DISK_PART_DISK);
    auto part = describe("vda1");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->name, "vda1");
    // The partition's own size, not the 100 sectors of its disk.
    EXPECT_EQ(part->sectors_num, 60u);
    // Only vda was given a serial, so the partition's comes from its parent disk.
    EXPECT_EQ(part->serial, "S");
}

TEST_F(Names, TraversalAndJunkGiveNothing)
{
    // Several of these would reach a real entry if simply joined to a directory: "vda/../vda"
    // leads back to the disk, and "sys/block/vda" is a path from the fixture root.
    for (const char *name : {"", ".", "..", "../../../etc", "vda/../vda", "vda/", "sys/block/vda",
                             "nosuch", "/", "/etc/passwd", "/nosuch", "vda1/..", "relative/path"})
        EXPECT_FALSE(describe(name)) << '"' << name << '"';
}

TEST_F(Names, DevicePathsResolveThroughTheirNumber)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making block device nodes needs root";
    f.tree().dir("dev/disk/by-id");
    // Only 254:1 belongs to a device in the fixture, vda1. The node "other" has an unused minor,
    // and "char" repeats 254:1 as a character device, so its type alone must rule it out.
    ASSERT_EQ(::mknod(f.path("dev/vda1").c_str(), S_IFBLK | 0600, makedev(254, 1)), 0);
    ASSERT_EQ(::mknod(f.path("dev/other").c_str(), S_IFBLK | 0600, makedev(254, 9)), 0);
    ASSERT_EQ(::mknod(f.path("dev/char").c_str(), S_IFCHR | 0600, makedev(254, 1)), 0);
    // The target is relative to the link's own directory: two levels up from dev/disk/by-id is
    // dev, which holds vda1.
    f.link("dev/disk/by-id/virtio-S-part1", "../../vda1");

    auto direct = describe("/dev/vda1");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->name, "vda1");
    auto linked = describe("/dev/disk/by-id/virtio-S-part1");
    ASSERT_TRUE(linked);
    // The record carries the kernel name, not the name of the link that was asked for.
    EXPECT_EQ(linked->name, "vda1");
    EXPECT_FALSE(describe("/dev/other")); // no such device in sysfs
    EXPECT_FALSE(describe("/dev/char"));  // a character device
    // The node exists at this place under the root; only the missing leading slash makes the name
    // invalid.
    EXPECT_FALSE(describe("dev/vda1"));   // a relative path
}

} // namespace
