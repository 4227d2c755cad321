// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command_output.h"
#include "fixture_signature_probe.h"
#include "images.h"
#include "storage_rules.h"

namespace {

using zu::disksources::MountEntry;
using zu::disksources::PartitionOnDisk;
using zu::disksources::ProbeResult;
using zu::disksources::Properties;
using zu::diskinfo::StorageDevice;
using zu::diskinfo::storage_fields;
using zu::test::FixtureSignatureProbe;

// Checks what storage_fields() reports for a block device: its UUID, format, partition kind and
// mount state. The call takes the device with an optional udev entry, an optional mount entry and
// a signature probe; a null pointer stands for a source that has nothing. Tables of cases run
// against a fixture probe that records what it was asked, so a test can tell which source was
// used. The last two tests read real images through libblkid instead, and skip where the tools or
// the needed rights are missing. Each test builds its own devices and probes, so their order does
// not matter.
constexpr const char *linux_raid_guid = "a19d880f-05fc-4d3b-a006-743f0f84911e";

// One row holds the input first and then, in the last three fields, the expected result. A uuid of
// nullopt means that no UUID at all may be reported, which is not the same as an empty string.
struct RuleCase {
    const char *what;
    bool is_partition;
    Properties udev;
    // Kept apart from the udev properties because membership alone must decide: the last row has
    // no properties at all and still expects DISK_PART_RAID.
    bool md_member;
    std::optional<std::string> uuid;
    zuv_disk_format format;
    zuv_disk_partition_type part_type;
};

// What a partition holds in the udev database: its entry, and its disk's
// table copied down by the rules.
Properties entry(const char *scheme, const char *table_uuid, const char *type, const char *number,
                 Properties more)
{
    // insert() leaves keys that are already present alone, so a value the caller put into more
    // wins over the one built here.
    more.insert({{"ID_PART_TABLE_TYPE", scheme},
                 {"ID_PART_TABLE_UUID", table_uuid},
                 {"ID_PART_ENTRY_SCHEME", scheme},
                 {"ID_PART_ENTRY_TYPE", type},
                 {"ID_PART_ENTRY_NUMBER", number}});
    return more;
}

// The type is hexadecimal text and the number decimal text: mbr_entry("0x83", "5") describes a
// logical partition. The disk's table UUID comes along every time, so the rows that expect no UUID
// also show that a partition does not take over its disk's.
Properties mbr_entry(const char *type, const char *number, Properties more = {})
{
    return entry("dos", "1234abcd", type, number, std::move(more));
}

// Here the type is a GUID instead of a hexadecimal number. Entry numbers above 4 have no special
// meaning on GPT, which the row numbered 9 relies on.
Properties gpt_entry(const char *type, const char *number, Properties more = {})
{
    return entry("gpt", "8f1c7f6a-0b6e-4c7b-9c55-3b2d1e0f9a87", type, number, std::move(more));
}

Properties fs(const char *type, const char *version, const char *uuid)
{
    Properties p{{"ID_FS_TYPE", type}, {"ID_FS_UUID", uuid}};
    // An empty version leaves the key out altogether, so such rows test a missing version and not
    // an empty value. The pointer is dereferenced and must not be null.
    if (*version)
        p["ID_FS_VERSION"] = version;
    return p;
}

TEST(StorageRules, FieldRules)
{
    const auto none = std::nullopt;
    // On dos the type is looked at before the number: 0x5, 0xf and 0x85 give EXT and 0xfd gives
    // RAID, even for entry 6. Otherwise 1 to 4 are MASTER and 5 upwards LOGIC. The number must
    // parse whole and be above 0, so "5x" and "0" give UNKNOW, whereas the unreadable type "0xzz"
    // just falls through to its number, 2, and gives MASTER. On gpt only the RAID GUID matters,
    // compared without regard to case. md membership makes any partition RAID, but leaves a whole
    // disk a DISK.
    const RuleCase cases[] = {
        // whole disks
        {"disk holding ext4 directly", false, fs("ext4", "1.0", "u-ext4"), false, "u-ext4",
         DISK_FMT_EXT4, DISK_PART_DISK},
        {"disk with an MBR", false, {{"ID_PART_TABLE_TYPE", "dos"}, {"ID_PART_TABLE_UUID", "1234abcd"}},
         false, "1234abcd", DISK_FMT_NONE, DISK_PART_DISK},
        {"disk with GPT", false, {{"ID_PART_TABLE_TYPE", "gpt"}, {"ID_PART_TABLE_UUID", "8f1c"}},
         false, "8f1c", DISK_FMT_NONE, DISK_PART_DISK},
        {"a file system outranks a table", false,
         [] { auto p = fs("ext2", "1.0", "u-ext2"); p["ID_PART_TABLE_UUID"] = "t"; return p; }(),
         false, "u-ext2", DISK_FMT_EXT2, DISK_PART_DISK},
        {"a file system without a UUID takes no table's", false,
         {{"ID_FS_TYPE", "ext3"}, {"ID_PART_TABLE_UUID", "t"}}, false, none, DISK_FMT_EXT3,
         DISK_PART_DISK},
        {"disk udev knows nothing of", false, {{"DEVNAME", "/dev/sdz"}}, false, none, DISK_FMT_NONE,
         DISK_PART_DISK},
        {"an md member disk is still a disk", false, fs("linux_raid_member", "1.2", "md-u"), true,
         "md-u", DISK_FMT_UNKNOW, DISK_PART_DISK},
        {"empty values are no values", false, {{"ID_FS_TYPE", ""}, {"ID_FS_UUID", ""}}, false, none,
         DISK_FMT_NONE, DISK_PART_DISK},
        // formats
        {"FAT16 by cluster count", true, mbr_entry("0xe", "1", fs("vfat", "FAT16", "AB-CD")), false,
         "AB-CD", DISK_FMT_FAT16, DISK_PART_MASTER},
        {"FAT32", true, mbr_entry("0xc", "1", fs("vfat", "FAT32", "12-34")), false, "12-34",
         DISK_FMT_FAT32, DISK_PART_MASTER},
        {"FAT12 has no enumerator of its own", true, mbr_entry("0x1", "1", fs("vfat", "FAT12", "0-1")),
         false, "0-1", DISK_FMT_VFAT, DISK_PART_MASTER},
        {"FAT of no known width", true, mbr_entry("0xc", "1", fs("vfat", "", "0-2")), false, "0-2",
         DISK_FMT_VFAT, DISK_PART_MASTER},
        {"ntfs", true, mbr_entry("0x7", "2", fs("ntfs", "", "NT")), false, "NT", DISK_FMT_NTFS,
         DISK_PART_MASTER},
        {"another type", true, mbr_entry("0x82", "3", fs("swap", "1", "sw")), false, "sw",
         DISK_FMT_UNKNOW, DISK_PART_MASTER},
        {"xfs", true, gpt_entry("0fc63daf-8483-4772-8e79-3d69d8477de4", "1", fs("xfs", "", "x")),
         false, "x", DISK_FMT_UNKNOW, DISK_PART_MASTER},
        // partition kinds
        {"a partition without a file system takes no table UUID", true, mbr_entry("0x83", "4"),
         false, none, DISK_FMT_NONE, DISK_PART_MASTER},
        {"extended 0x05", true, mbr_entry("0x5", "2"), false, none, DISK_FMT_NONE, DISK_PART_EXT},
        {"extended 0x0f", true, mbr_entry("0xf", "3"), false, none, DISK_FMT_NONE, DISK_PART_EXT},
        {"extended 0x85", true, mbr_entry("0x85", "4"), false, none, DISK_FMT_NONE, DISK_PART_EXT},
        {"first logical", true, mbr_entry("0x83", "5", fs("ext4", "1.0", "l5")), false, "l5",
         DISK_FMT_EXT4, DISK_PART_LOGIC},
        {"a later logical", true, mbr_entry("0x7", "12"), false, none, DISK_FMT_NONE, DISK_PART_LOGIC},
        {"MBR RAID", true, mbr_entry("0xfd", "1"), false, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"logical RAID", true, mbr_entry("0xfd", "6"), false, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"md member by the kernel's holders", true,
         mbr_entry("0x83", "1", fs("linux_raid_member", "1.2", "md-u")), true, "md-u",
         DISK_FMT_UNKNOW, DISK_PART_RAID},
        {"GPT entry", true, gpt_entry("0fc63daf-8483-4772-8e79-3d69d8477de4", "7"), false, none,
         DISK_FMT_NONE, DISK_PART_MASTER},
        {"GPT entry past 4 is no logical", true,
         gpt_entry("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "9", fs("ntfs", "", "N")), false, "N",
         DISK_FMT_NTFS, DISK_PART_MASTER},
        {"GPT Linux RAID", true, gpt_entry(linux_raid_guid, "2"), false, none, DISK_FMT_NONE,
         DISK_PART_RAID},
        {"GPT Linux RAID in capitals", true, gpt_entry("A19D880F-05FC-4D3B-A006-743F0F84911E", "2"),
         false, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"an MBR type GUID-alike on dos is not RAID", true, mbr_entry(linux_raid_guid, "1"), false,
         none, DISK_FMT_NONE, DISK_PART_MASTER},
        {"another scheme", true,
         {{"ID_PART_ENTRY_SCHEME", "sun"}, {"ID_PART_ENTRY_TYPE", "0x83"},
          {"ID_PART_ENTRY_NUMBER", "1"}},
         false, none, DISK_FMT_NONE, DISK_PART_UNKNOW},
        {"MBR entry without a number", true,
         {{"ID_PART_ENTRY_SCHEME", "dos"}, {"ID_PART_ENTRY_TYPE", "0x83"}}, false, none,
         DISK_FMT_NONE, DISK_PART_UNKNOW},
        {"MBR entry number with junk", true, mbr_entry("0x83", "5x"), false, none, DISK_FMT_NONE,
         DISK_PART_UNKNOW},
        {"MBR entry number 0", true, mbr_entry("0x83", "0"), false, none, DISK_FMT_NONE,
         DISK_PART_UNKNOW},
        {"MBR type that is no number still numbered", true, mbr_entry("0xzz", "2"), false, none,
         DISK_FMT_NONE, DISK_PART_MASTER},
        {"a partition udev has no entry details for", true, fs("ext4", "1.0", "e"), false, "e",
         DISK_FMT_EXT4, DISK_PART_UNKNOW},
        {"an md member without entry details", true, {}, true, none, DISK_FMT_NONE, DISK_PART_RAID},
    };

    for (const RuleCase &c : cases) {
        StorageDevice device;
        // The same number and node serve whole-disk rows too: is_partition alone decides between a
        // disk and a partition, not the minor number or the digit in the name.
        device.devnum = makedev(8, 1);
        device.is_partition = c.is_partition;
        device.may_probe = true; // ignored: udev has an entry
        device.devnode = "dev/sda1";
        device.md_member = c.md_member;
        // A new probe for each row, so that its record of questions starts out empty.
        FixtureSignatureProbe probe;
        // The pointer is never null here, not even for the row with empty properties. That an
        // entry exists is what counts, not what is in it, so that row expects DISK_FMT_NONE
        // instead of DISK_FMT_UNKNOW.
        auto fields = storage_fields(device, &c.udev, nullptr, probe);
        EXPECT_EQ(fields.uuid, c.uuid) << c.what;
        EXPECT_EQ(fields.format, c.format) << c.what;
        EXPECT_EQ(fields.part_type, c.part_type) << c.what;
        EXPECT_FALSE(fields.mounted) << c.what;
        EXPECT_FALSE(fields.mount_path) << c.what;
        EXPECT_TRUE(probe.asked().empty()) << c.what << ": a device udev knows is not read";
    }
}

// Without a udev entry the same rules run on what the probe reads, and the
// probe is asked about the device's node, of its number, and for a
// partition with its disk.
TEST(StorageRules, FieldRulesOnProbedFacts)
{
    // The probed field tells apart two cases that must not be mixed up: a result without any facts
    // is a device that was read and found blank (DISK_FMT_NONE), while nullopt is one that could
    // not be read (DISK_FMT_UNKNOW).
    struct ProbeCase {
        const char *what;
        bool is_partition;
        std::optional<ProbeResult> probed; // nullopt: the node cannot be read
        bool md_member;
        std::optional<std::string> uuid;
        zuv_disk_format format;
        zuv_disk_partition_type part_type;
    };
    // Builds a probe result from positional values. The trailing ones default to nullopt, so a row
    // for a whole disk can stop after the table UUID and a row for a partition goes on with
    // scheme, type and number.
    auto facts = [](std::optional<std::string> fs_type, std::optional<std::string> fs_version,
                    std::optional<std::string> fs_uuid, std::optional<std::string> pt_uuid = {},
                    std::optional<std::string> scheme = {}, std::optional<std::string> type = {},
                    std::optional<std::string> number = {}) {
        ProbeResult r;
        r.fs_type = std::move(fs_type);
        r.fs_version = std::move(fs_version);
        r.fs_uuid = std::move(fs_uuid);
        r.pt_uuid = std::move(pt_uuid);
        r.part_entry_scheme = std::move(scheme);
        r.part_entry_type = std::move(type);
        r.part_entry_number = std::move(number);
        return r;
    };
    const auto none = std::nullopt;
    // The expected values follow the rules of the udev table above. The last row shows that a
    // failed read only affects the format: md membership still makes the partition RAID.
    const ProbeCase cases[] = {
        {"disk holding ext4", false, facts("ext4", "1.0", "u4"), false, "u4", DISK_FMT_EXT4, DISK_PART_DISK},
        {"disk with a table", false, facts(none, none, none, "1234abcd"), false, "1234abcd", DISK_FMT_NONE,
         DISK_PART_DISK},
        {"blank disk", false, facts(none, none, none), false, none, DISK_FMT_NONE, DISK_PART_DISK},
        {"unreadable disk", false, none, false, none, DISK_FMT_UNKNOW, DISK_PART_DISK},
        {"FAT16 partition", true, facts("vfat", "FAT16", "AB-CD", none, "dos", "0x6", "1"), false, "AB-CD",
         DISK_FMT_FAT16, DISK_PART_MASTER},
        {"extended", true, facts(none, none, none, none, "dos", "0x5", "2"), false, none, DISK_FMT_NONE,
         DISK_PART_EXT},
        {"logical ext2", true, facts("ext2", none, "l5", none, "dos", "0x83", "5"), false, "l5", DISK_FMT_EXT2,
         DISK_PART_LOGIC},
        {"MBR RAID", true, facts(none, none, none, none, "dos", "0xfd", "3"), false, none, DISK_FMT_NONE,
         DISK_PART_RAID},
        {"GPT RAID", true,
         facts(none, none, none, none, "gpt", "a19d880f-05fc-4d3b-a006-743f0f84911e", "2"), false, none,
         DISK_FMT_NONE, DISK_PART_RAID},
        {"partition whose entry was not found", true, facts("xfs", none, "x"), false, "x", DISK_FMT_UNKNOW,
         DISK_PART_UNKNOW},
        {"unreadable md member", true, none, true, none, DISK_FMT_UNKNOW, DISK_PART_RAID},
    };
    for (const ProbeCase &c : cases) {
        FixtureSignatureProbe probe;
        // An unreadable node is simulated by not adding it, since the fixture probe fails for a
        // node it does not know.
        if (c.probed)
            probe.add("dev/sdb1", *c.probed);
        StorageDevice device;
        // Linux gives each sd disk 16 minors, so sdb is 8:16 and its first partition 8:17.
        device.devnum = makedev(8, 17);
        device.is_partition = c.is_partition;
        device.may_probe = true;
        device.devnode = "dev/sdb1";
        device.md_member = c.md_member;
        // Only a partition has a disk to refer to. The slot is entry number 1 starting at 2048,
        // and both values must reach the probe unchanged.
        if (c.is_partition)
            device.disk = PartitionOnDisk{"dev/sdb", makedev(8, 16), {1, 2048}};
        auto fields = storage_fields(device, nullptr, nullptr, probe);
        EXPECT_EQ(fields.uuid, c.uuid) << c.what;
        EXPECT_EQ(fields.format, c.format) << c.what;
        EXPECT_EQ(fields.part_type, c.part_type) << c.what;
        // This has to be an ASSERT, because the next line indexes the first question and would
        // read past the end if there were none. Exactly one question also means that the device is
        // not probed twice.
        ASSERT_EQ(probe.asked().size(), 1u) << c.what;
        const auto &asked = probe.asked()[0];
        EXPECT_EQ(asked.devnode, "dev/sdb1") << c.what;
        EXPECT_EQ(asked.expected, makedev(8, 17)) << c.what;
        // For a whole disk the probe must be handed no partition, so both directions are checked
        // here before the details are compared.
        ASSERT_EQ(asked.partition.has_value(), c.is_partition) << c.what;
        if (asked.partition) {
            EXPECT_EQ(asked.partition->disk_devnode, "dev/sdb") << c.what;
            EXPECT_EQ(asked.partition->disk_devnum, makedev(8, 16)) << c.what;
            EXPECT_EQ(asked.partition->slot.number, 1u) << c.what;
            EXPECT_EQ(asked.partition->slot.start, 2048u) << c.what;
        }
    }

    // A device that must not be read (size 0, no media, optical, floppy) is
    // not asked about, and nothing is known of it.
    FixtureSignatureProbe probe;
    // The node is known and would yield iso9660 and a UUID, so the empty result below can only
    // come from may_probe being false.
    probe.add("dev/sr0", facts("iso9660", none, "2024-01-01-00-00-00-00"));
    StorageDevice sr0;
    sr0.devnum = makedev(11, 0);
    sr0.devnode = "dev/sr0";
    sr0.may_probe = false;
    auto fields = storage_fields(sr0, nullptr, nullptr, probe);
    EXPECT_TRUE(probe.asked().empty());
    // A device that was deliberately not read gives NONE; UNKNOW is kept for a read that was tried
    // and failed.
    EXPECT_EQ(fields.format, DISK_FMT_NONE);
    EXPECT_FALSE(fields.uuid);
}

// Which mount is the device's is device_mount()'s (device_mount_test); the
// fields take it as it is.
TEST(StorageRules, MountState)
{
    // The entry's root is "/sub" and its mount point "/etc/resolv.conf". The two differ so that
    // the test notices if the wrong one is reported as the mount path.
    const MountEntry bind{makedev(8, 16), "/sub", "/etc/resolv.conf", "xfs", "/dev/sdb"};
    StorageDevice device;
    device.devnum = makedev(8, 16);
    FixtureSignatureProbe probe;
    auto mounted = storage_fields(device, nullptr, &bind, probe);
    EXPECT_TRUE(mounted.mounted);
    EXPECT_EQ(mounted.mount_path, "/etc/resolv.conf");
    auto not_mounted = storage_fields(device, nullptr, nullptr, probe);
    EXPECT_FALSE(not_mounted.mounted);
    EXPECT_FALSE(not_mounted.mount_path);
}

// With neither a udev entry nor a readable node, the mount table still names
// the file system a mounted device holds.
TEST(StorageRules, FormatFromTheMountWhenNothingElseTells)
{
    const dev_t vda = makedev(254, 0);
    struct Case {
        const char *fs_type;
        zuv_disk_format format;
    };
    // The names are those of the mount table, not of a probe. ntfs3 is a kernel driver's name for
    // NTFS, vfat comes without a version and so cannot become FAT16 or FAT32, and fuseblk only
    // says that FUSE serves a block device, not which file system is on it.
    const Case cases[] = {
        {"ext4", DISK_FMT_EXT4}, {"ext2", DISK_FMT_EXT2},   {"vfat", DISK_FMT_VFAT},
        {"ntfs3", DISK_FMT_NTFS}, {"xfs", DISK_FMT_UNKNOW}, {"fuseblk", DISK_FMT_UNKNOW},
    };
    for (const Case &c : cases) {
        const MountEntry mount{vda, "/", "/", c.fs_type, "/dev/vda"};
        StorageDevice device;
        device.devnum = vda;
        device.devnode = "dev/vda";
        // Probing is allowed and then fails, so the mount's type is the last source left. Without
        // a mount the same device would be UNKNOW, as in the row for the unreadable disk above.
        device.may_probe = true;
        FixtureSignatureProbe probe; // knows no node: cannot be read
        auto fields = storage_fields(device, nullptr, &mount, probe);
        EXPECT_EQ(fields.format, c.format) << c.fs_type;
        EXPECT_TRUE(fields.mounted);
        EXPECT_FALSE(fields.uuid) << "a mount names no UUID";
    }
}

// Without a udev entry the same rules run on what libblkid reads from images.
TEST(StorageRules, ProbesOnlyWithoutUdevAndWhenAllowed)
{
    if (!zu::test::have_image_tools())
        GTEST_SKIP() << "mkfs.ext4, mkfs.vfat or sfdisk missing (e2fsprogs, dosfstools, fdisk)";
    zu::test::FixtureTree tree;
    ASSERT_TRUE(zu::test::make_ext4(tree, "dev/loop7"));
    ASSERT_TRUE(zu::test::make_mbr(tree, "dev/loop8"));
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    auto probe = zu::disksources::make_libblkid_probe(*root);

    StorageDevice query;
    query.devnum = makedev(7, 7);
    // Node paths are relative to the opened root and have no leading slash, so the lookup stays
    // inside the fixture tree instead of reaching the machine's own /dev.
    query.devnode = "dev/loop7";
    query.may_probe = true;
    auto probed = storage_fields(query, nullptr, nullptr, *probe);
    EXPECT_EQ(probed.format, DISK_FMT_EXT4);
    EXPECT_EQ(probed.uuid, zu::test::ext4_uuid);
    EXPECT_EQ(probed.part_type, DISK_PART_DISK);

    // Only the node changes; devnum stays 7:7 and the image is still expected to be read. Matching
    // the number against a real block node is covered by the next test.
    query.devnode = "dev/loop8";
    auto table = storage_fields(query, nullptr, nullptr, *probe);
    // A partition table is not a file system, so the format stays NONE while the table's
    // identifier serves as the disk's UUID.
    EXPECT_EQ(table.format, DISK_FMT_NONE);
    EXPECT_EQ(table.uuid, "1234abcd");

    // A device that must not be read (no media, optical...): nothing known.
    query.devnode = "dev/loop7";
    // The node is back to the readable ext4 image, so the flag is the only difference from the
    // first query.
    query.may_probe = false;
    auto skipped = storage_fields(query, nullptr, nullptr, *probe);
    EXPECT_EQ(skipped.format, DISK_FMT_NONE);
    EXPECT_FALSE(skipped.uuid);

    // One that may hold a file system but cannot be read (no node here, as
    // without the right to open it): unknown, not "none".
    query.devnode = "dev/missing";
    query.may_probe = true;
    auto unreadable = storage_fields(query, nullptr, nullptr, *probe);
    EXPECT_EQ(unreadable.format, DISK_FMT_UNKNOW);
    EXPECT_FALSE(unreadable.uuid);

    // A udev entry wins over the device's sectors, even an entry without
    // file-system facts (udevd processed the device and found none).
    const Properties udev{{"DEVNAME", "/dev/loop7"}};
    // The node is still dev/missing, which has just given UNKNOW. Getting NONE now shows that the
    // entry settles the answer before any read is tried.
    query.may_probe = true;
    auto from_udev = storage_fields(query, &udev, nullptr, *probe);
    EXPECT_EQ(from_udev.format, DISK_FMT_NONE);
    EXPECT_FALSE(from_udev.uuid);
}

// The node a device is probed through must be that device: a /dev whose
// names differ from the kernel's (a container handed the host's sdb as its
// sda) would otherwise lend one device's file system to another.
TEST(StorageRules, ProbesANodeOnlyWhenItIsTheDevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device and making a node need root";
    if (!zu::test::have_image_tools() || !zu::test::run_quietly("command -v losetup"))
        GTEST_SKIP() << "mkfs.ext4, mkfs.vfat, sfdisk or losetup missing";
    zu::test::FixtureTree tree;
    ASSERT_TRUE(zu::test::make_ext4(tree, "ext4.img"));
    auto attached = zu::test::command_output("losetup --find --show " + tree.path("ext4.img"));
    ASSERT_TRUE(attached && !attached->empty());
    // losetup prints the device it picked followed by a newline: "/dev/loop0\n" is cut at position
    // 10 to "/dev/loop0".
    const std::string loop = attached->substr(0, attached->find('\n'));
    // A failing ASSERT returns from the test at once, so detaching is left to a destructor. Being
    // declared after the tree, it runs before the tree is destroyed, and the loop device lets go
    // of the image first.
    struct Detach {
        std::string device;
        ~Detach() { zu::test::run_quietly("losetup --detach " + device); }
    } detach{loop};
    struct stat st {};
    ASSERT_EQ(::stat(loop.c_str(), &st), 0) << loop;
    tree.dir("dev");
    // st_rdev is the number the loop node stands for; st_dev would be that of the file system
    // holding the node. The new node is thus called sda but leads to the loop device.
    ASSERT_EQ(::mknod(tree.path("dev/sda").c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    auto probe = zu::disksources::make_libblkid_probe(*root);

    StorageDevice query;
    query.devnode = "dev/sda";
    query.may_probe = true;
    query.devnum = st.st_rdev;
    auto same = storage_fields(query, nullptr, nullptr, *probe);
    EXPECT_EQ(same.format, DISK_FMT_EXT4);
    EXPECT_EQ(same.uuid, zu::test::ext4_uuid);

    // 8:0 is the number Linux gives to sda, so the name now fits the device asked for while the
    // node behind it does not. The expected result is that of an unreadable device, not the loop's
    // ext4.
    query.devnum = makedev(8, 0);
    auto other = storage_fields(query, nullptr, nullptr, *probe);
    EXPECT_EQ(other.format, DISK_FMT_UNKNOW);
    EXPECT_FALSE(other.uuid);
}

} // namespace
