// SPDX-License-Identifier: MIT
// Which names a block device is found by (open_block_device, through make_record).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "fixture_sources.h"
#include "sysfs_fixture.h"
#include "zudiskinfo/block_device.h"

namespace {

using zu::test::SysfsFixture;

class Names : public ::testing::Test {
protected:
    Names()
    {
        std::string vda = f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "100\n", {{"serial", "S"}});
        f.partition(vda, "vda1", 254, 1, 1, "60\n");
        f.tree().file("etc/passwd", "root:x:0:0\n");
        f.tree().file("sys/class/block/evil/dev", "254:0\n"); // a plain directory is not followed
        root = zu::fs::Dir::open(f.root());
    }
    zu::fs::Result<zu::zudiskinfo::DiskRecord> make_record(std::string_view name)
    {
        return zu::zudiskinfo::make_record(*root, name, sources.sources());
    }
    SysfsFixture f;
    zu::test::FixtureSources sources;
    zu::fs::Result<zu::fs::Dir> root = zu::fs::Error{EBADF};
};

TEST_F(Names, KernelNamesOfDisksAndPartitions)
{
    auto disk = make_record("vda");
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->partition_nums, 1u);
    EXPECT_EQ(disk->part_type, DISK_PART_DISK);
    auto part = make_record("vda1");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->name, "vda1");
    EXPECT_EQ(part->sectors_num, 60u);
    EXPECT_EQ(part->serial, "S");
}

TEST_F(Names, TraversalAndJunkGiveNothing)
{
    for (const char *name : {"", ".", "..", "../../../etc", "vda/../vda", "vda/", "sys/block/vda", "nosuch", "/",
                             "/etc/passwd", "/nosuch", "vda1/..", "relative/path"})
        EXPECT_FALSE(make_record(name)) << '"' << name << '"';
}

// The kernel's links are relative and plain; a link of any other form to
// the same directory leads there as well (the disk found as the directory
// above, on its bus), one that climbs above the root nowhere.
TEST_F(Names, LinksOfAnyFormLeadToTheirDirectory)
{
    const std::string vda1 = "devices/pci0000:00/0000:00:02.0/virtio1/block/vda/vda1";
    const std::pair<const char *, std::string> cases[] = {
        {"absolute", "/sys/" + vda1},
        {"with \".\" and empty components", "../.././" + vda1.substr(0, 8) + "//" + vda1.substr(8)},
        {"down and up again", "../../devices/../" + vda1},
    };
    const auto relink = [this](const std::string &target) {
        ::unlink(f.path("sys/class/block/vda1").c_str());
        f.link("sys/class/block/vda1", target);
    };
    for (const auto &[what, target] : cases) {
        relink(target);
        auto device = zu::zudiskinfo::open_block_device(*root, "vda1");
        ASSERT_TRUE(device) << what;
        EXPECT_EQ(device->sys_path, "sys/" + vda1) << what;
        auto part = make_record("vda1");
        ASSERT_TRUE(part) << what;
        EXPECT_EQ(part->serial, "S") << what;
    }
    relink("../../../../sys/" + vda1); // would be the device, were the climb stopped at the root
    auto above = make_record("vda1");
    ASSERT_FALSE(above);
    EXPECT_EQ(above.error(), ENOENT);
}

TEST_F(Names, DevicePathsResolveThroughTheirNumber)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making block device nodes needs root";
    f.tree().dir("dev/disk/by-id");
    ASSERT_EQ(::mknod(f.path("dev/vda1").c_str(), S_IFBLK | 0600, makedev(254, 1)), 0);
    ASSERT_EQ(::mknod(f.path("dev/other").c_str(), S_IFBLK | 0600, makedev(254, 9)), 0);
    ASSERT_EQ(::mknod(f.path("dev/char").c_str(), S_IFCHR | 0600, makedev(254, 1)), 0);
    f.link("dev/disk/by-id/virtio-S-part1", "../../vda1");

    auto direct = make_record("/dev/vda1");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->name, "vda1");
    auto linked = make_record("/dev/disk/by-id/virtio-S-part1");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->name, "vda1");
    EXPECT_FALSE(make_record("/dev/other")); // no such device in sysfs
    EXPECT_FALSE(make_record("/dev/char"));  // a character device
    EXPECT_FALSE(make_record("dev/vda1"));   // a relative path
}

} // namespace
