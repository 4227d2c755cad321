// SPDX-License-Identifier: MIT
// Which mount a block device counts as mounted at, from what gathering finds
// in the mount table and sysfs: by its number, and as a member of a bcachefs
// or btrfs file system spanning several devices.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixture_sources.h"
#include "sysfs_fixture.h"
#include "zudiskinfo/storage_rules.h"

namespace {

using zu::test::FixtureSources;
using zu::test::SysfsFixture;

// Where `name` counts as mounted, by its gathered facts; the errno of a
// gathering that failed.
zu::fs::Result<std::optional<std::string>> mount_path(const zu::fs::Dir &root, const char *name, FixtureSources &sources)
{
    auto facts = zu::zudiskinfo::gather_facts(root, name, sources.sources());
    if (!facts)
        return facts.failure();
    zu::zudiskinfo::DiskRecord record;
    zu::zudiskinfo::storage_rules(*facts, record);
    EXPECT_EQ(record.mounted, record.mount_path.has_value()) << name;
    return record.mount_path;
}

TEST(MountFacts, ByNumberThenAsAMemberOfAMultiDeviceFileSystem)
{
    SysfsFixture f;
    const std::string hba = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    std::string sda = f.disk(hba, "sda", 8, 0, "2097152\n");
    f.partition(sda, "sda1", 8, 1, 1, "2048\n");
    f.partition(sda, "sda2", 8, 2, 2, "2048\n");
    f.disk("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "sdb", 8, 16, "2097152\n");
    std::string sdc = f.disk("pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0", "sdc", 8, 32, "2097152\n");
    for (unsigned n = 1; n <= 3; ++n)
        f.partition(sdc, "sdc" + std::to_string(n), 8, 32 + n, n, "2048\n");
    std::string vd[3];
    for (unsigned i = 0; i < 3; ++i) {
        std::string name = std::string("vd") + char('c' + i);
        vd[i] = f.disk("pci0000:00/0000:00:0" + std::to_string(4 + i) + ".0/virtio" + std::to_string(2 + i), name, 254,
                       32 + 16 * i, "2097152\n");
    }
    std::string dm = f.disk("virtual", "dm-0", 253, 0, "2097152\n", {{"dm/name", "luks-x\n"}});
    // Two btrfs file systems: vdc and vdd; vde and dm-0.
    f.link("sys/fs/btrfs/2c3d4e5f-0000-4000-8000-000000000001/devices/vdc", "../../../../" + vd[0].substr(4));
    f.link("sys/fs/btrfs/2c3d4e5f-0000-4000-8000-000000000001/devices/vdd", "../../../../" + vd[1].substr(4));
    f.link("sys/fs/btrfs/7e1d2c3b-0000-4000-8000-000000000002/devices/vde", "../../../../" + vd[2].substr(4));
    f.link("sys/fs/btrfs/7e1d2c3b-0000-4000-8000-000000000002/devices/dm-0", "../../../../" + dm.substr(4));
    f.tree().dir("sys/fs/btrfs/features");

    FixtureSources sources;
    sources.mounts.set("20 1 8:2 /var/lib/c /etc/hosts rw - ext4 /dev/sda2 rw\n"
                       "21 1 8:2 / /srv/data rw - ext4 /dev/sda2 rw\n"
                       "22 1 8:1 / /boot rw - vfat /dev/sda1 rw\n"
                       "23 1 8:16 /sub /etc/resolv.conf rw - xfs /dev/sdb rw\n"
                       "24 1 8:33 / /data rw - bcachefs /dev/sdc1:/dev/sdc2 rw\n"
                       "25 1 0:45 / /srv rw - btrfs /dev/vdc rw,space_cache=v2,subvolid=5,subvol=/\n"
                       "26 1 0:46 /@home /home rw - btrfs /dev/mapper/luks-x rw,subvolid=257,subvol=/@home\n"
                       "27 1 0:46 / /mnt/top rw - btrfs /dev/mapper/luks-x rw,subvolid=5,subvol=/\n");
    auto root = zu::fs::Dir::open(f.root());
    ASSERT_TRUE(root);

    struct Case {
        const char *name;
        std::optional<std::string> mount_point;
        const char *why;
    };
    const Case cases[] = {
        {"sda1", "/boot", "by number"},
        {"sda2", "/srv/data", "the whole mount, though a bind of a sub-tree comes first"},
        {"sdb", "/etc/resolv.conf", "mounted only through a bind of a sub-tree"},
        {"sda", std::nullopt, "the disk of mounted partitions"},
        {"sdc1", "/data", "bcachefs: the first member, by number"},
        {"sdc2", "/data", "bcachefs: a later member, named in the source"},
        {"sdc3", std::nullopt, "bcachefs: a partition of the same disk that is no member"},
        {"vdc", "/srv", "btrfs: the member the source names, under an anonymous number"},
        {"vdd", "/srv", "btrfs: another member of the same file system"},
        {"dm-0", "/mnt/top", "btrfs: named by its device-mapper name; the whole mount ranks first"},
        {"vde", "/mnt/top", "btrfs: another member of that file system"},
    };
    for (const Case &c : cases) {
        auto point = mount_path(*root, c.name, sources);
        ASSERT_TRUE(point) << c.name << ": " << point.error();
        EXPECT_EQ(*point, c.mount_point) << c.name << ": " << c.why;
    }
}

// Without a btrfs directory in sysfs, the member the source names still
// counts; the others cannot be known.
TEST(MountFacts, BtrfsWithoutItsSysfsDirectory)
{
    SysfsFixture f;
    f.disk("pci0000:00/0000:00:04.0/virtio2", "vdc", 254, 32, "2097152\n");
    f.disk("pci0000:00/0000:00:05.0/virtio3", "vdd", 254, 48, "2097152\n");
    FixtureSources sources;
    sources.mounts.set("25 1 0:45 / /srv rw - btrfs /dev/vdc rw,subvolid=5,subvol=/\n");
    auto root = zu::fs::Dir::open(f.root());
    ASSERT_TRUE(root);
    auto vdc = mount_path(*root, "vdc", sources);
    auto vdd = mount_path(*root, "vdd", sources);
    ASSERT_TRUE(vdc && vdd);
    EXPECT_EQ(*vdc, "/srv");
    EXPECT_EQ(*vdd, std::nullopt);
}

// A source that names a member by some other path (a by-label link, an LVM
// name) counts by the block node it leads to; a node of another device does
// not, whatever its name.
TEST(MountFacts, ASourceByAnyPathToAMembersNode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making block device nodes needs root";
    SysfsFixture f;
    std::string vdc = f.disk("pci0000:00/0000:00:04.0/virtio2", "vdc", 254, 32, "2097152\n");
    std::string vdd = f.disk("pci0000:00/0000:00:05.0/virtio3", "vdd", 254, 48, "2097152\n");
    f.disk("pci0000:00/0000:00:06.0/virtio4", "vde", 254, 64, "2097152\n");
    f.link("sys/fs/btrfs/2c3d4e5f-0000-4000-8000-000000000001/devices/vdc", "../../../../" + vdc.substr(4));
    f.link("sys/fs/btrfs/2c3d4e5f-0000-4000-8000-000000000001/devices/vdd", "../../../../" + vdd.substr(4));
    f.tree().dir("dev/disk/by-label");
    ASSERT_EQ(::mknod(f.path("dev/node-of-vdd").c_str(), S_IFBLK | 0600, makedev(254, 48)), 0);
    ASSERT_EQ(::mknod(f.path("dev/node-of-vde").c_str(), S_IFBLK | 0600, makedev(254, 64)), 0);
    f.link("dev/disk/by-label/pool", "../../node-of-vdd");
    f.link("dev/disk/by-label/other", "../../node-of-vde");
    FixtureSources sources;
    // The other file system's mount first: taken for vdc or vdd, it would win.
    sources.mounts.set("26 1 0:46 / /other rw - btrfs /dev/disk/by-label/other rw\n"
                       "25 1 0:45 / /srv rw - btrfs /dev/disk/by-label/pool rw\n");
    auto root = zu::fs::Dir::open(f.root());
    ASSERT_TRUE(root);
    const std::pair<const char *, std::optional<std::string>> cases[] = {
        {"vdd", "/srv"}, {"vdc", "/srv"}, {"vde", "/other"}};
    for (const auto &[name, point] : cases) {
        auto seen = mount_path(*root, name, sources);
        ASSERT_TRUE(seen) << name;
        EXPECT_EQ(*seen, point) << name;
    }
}

} // namespace
