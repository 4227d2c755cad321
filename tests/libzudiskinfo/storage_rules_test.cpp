// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command_output.h"
#include "fixture_sources.h"
#include "images.h"
#include "sysfs_fixture.h"
#include "zudiskinfo/storage_rules.h"

namespace {

using zu::disksources::Properties;
using zu::test::FixtureSignatureProbe;
using zu::zudiskinfo::DeviceFacts;
using zu::zudiskinfo::DiskRecord;
using zu::zudiskinfo::MountFacts;
using zu::zudiskinfo::Signatures;

// The storage fields the rules make of a device's facts.
DiskRecord storage_of(const DeviceFacts &facts)
{
    // The rules write into a record made here, so a field they leave alone keeps DiskRecord's own
    // default. The tests that expect no UUID or no mount path rely on that default being empty.
    DiskRecord record;
    zu::zudiskinfo::storage_rules(facts, record);
    return record;
}

// Used on both sides of the scheme check: as a GPT entry type it makes the partition RAID, while
// the same text in a dos entry must leave it DISK_PART_MASTER.
constexpr const char *linux_raid_guid = "a19d880f-05fc-4d3b-a006-743f0f84911e";

// One row of FieldRules. The first four members after `what` are input or label, and the last
// three are the fields expected. Rows are filled by position, so a member added or moved here
// shifts the meaning of each row in the table.
struct RuleCase {
    const char *what;
    bool is_partition;
    Properties udev;
    bool md_member;
    std::optional<std::string> uuid;
    zuv_disk_format format;
    zuv_disk_partition_type part_type;
};

// What a partition holds in the udev database: its entry, and its disk's
// table copied down by the rules.
Properties entry(const char *scheme, const char *table_uuid, const char *type, const char *number, Properties more)
{
    // The callers put only ID_FS_* keys into `more`, so these ID_PART_* keys never meet one that
    // is already there. The table's UUID goes in even for a partition, because a partition must be
    // shown not to take it as its own.
    more.insert({{"ID_PART_TABLE_TYPE", scheme},
                 {"ID_PART_TABLE_UUID", table_uuid},
                 {"ID_PART_ENTRY_SCHEME", scheme},
                 {"ID_PART_ENTRY_TYPE", type},
                 {"ID_PART_ENTRY_NUMBER", number}});
    return more;
}

// The table UUID is fixed at 1234abcd. A row without a file system, such as type 0x83 number 4,
// expects no UUID, and would fail with 1234abcd if the rules fell back to the table's as they do
// for a whole disk.
Properties mbr_entry(const char *type, const char *number, Properties more = {})
{
    return entry("dos", "1234abcd", type, number, std::move(more));
}

// The GPT counterpart of mbr_entry, with a table UUID of its own. Only the scheme tells the rules
// that `type` is a GUID and that a number above 4 means nothing special.
Properties gpt_entry(const char *type, const char *number, Properties more = {})
{
    return entry("gpt", "8f1c7f6a-0b6e-4c7b-9c55-3b2d1e0f9a87", type, number, std::move(more));
}

// The two optional texts are treated differently. An empty version leaves its key out, as for
// ntfs, while an empty UUID is still stored as an empty value, which the isw_raid_member row needs
// to show that it comes out as no UUID.
Properties fs(const char *type, const char *version, const char *uuid)
{
    Properties p{{"ID_FS_TYPE", type}, {"ID_FS_UUID", uuid}};
    if (*version)
        p["ID_FS_VERSION"] = version;
    return p;
}

// Each row runs twice: once with the signatures made from the whole udev entry, compared with the
// row, and once with only the signatures the rules declare they read, compared with the first run.
TEST(StorageRules, FieldRules)
{
    const auto none = std::nullopt;
    // How the partition kinds rank, by example: 0x83 numbered 5 is logical, since MBR logical
    // partitions count from 5, but 0xfd numbered 6 is RAID, so RAID outranks logical. A GPT entry
    // numbered 9 stays DISK_PART_MASTER. Being an md member turns a partition into RAID but leaves
    // a whole disk DISK_PART_DISK.
    const RuleCase cases[] = {
        // whole disks
        {"disk holding ext4 directly", false, fs("ext4", "1.0", "u-ext4"), false, "u-ext4", DISK_FMT_EXT4, DISK_PART_DISK},
        {"disk with an MBR",
         false,
         {{"ID_PART_TABLE_TYPE", "dos"}, {"ID_PART_TABLE_UUID", "1234abcd"}},
         false,
         "1234abcd",
         DISK_FMT_NONE,
         DISK_PART_DISK},
        {"disk with GPT",
         false,
         {{"ID_PART_TABLE_TYPE", "gpt"}, {"ID_PART_TABLE_UUID", "8f1c"}},
         false,
         "8f1c",
         DISK_FMT_NONE,
         DISK_PART_DISK},
        {"a file system outranks a table", false,
         [] {
             // Both UUIDs are present, so the expected u-ext2 shows which one wins. A lambda
             // builds the entry because the extra key has to be added inside the row's
             // initializer.
             auto p = fs("ext2", "1.0", "u-ext2");
             p["ID_PART_TABLE_UUID"] = "t";
             return p;
         }(),
         false, "u-ext2", DISK_FMT_EXT2, DISK_PART_DISK},
        {"a file system without a UUID takes no table's",
         false,
         {{"ID_FS_TYPE", "ext3"}, {"ID_PART_TABLE_UUID", "t"}},
         false,
         none,
         DISK_FMT_EXT3,
         DISK_PART_DISK},
        {"disk udev knows nothing of", false, {{"DEVNAME", "/dev/sdz"}}, false, none, DISK_FMT_NONE, DISK_PART_DISK},
        {"an md member disk is still a disk", false, fs("linux_raid_member", "1.2", "md-u"), true, "md-u", DISK_FMT_UNKNOW,
         DISK_PART_DISK},
        {"empty values are no values",
         false,
         {{"ID_FS_TYPE", ""}, {"ID_FS_UUID", ""}},
         false,
         none,
         DISK_FMT_NONE,
         DISK_PART_DISK},
        // formats
        {"FAT16 by cluster count", true, mbr_entry("0xe", "1", fs("vfat", "FAT16", "AB-CD")), false, "AB-CD", DISK_FMT_FAT16,
         DISK_PART_MASTER},
        {"FAT32", true, mbr_entry("0xc", "1", fs("vfat", "FAT32", "12-34")), false, "12-34", DISK_FMT_FAT32,
         DISK_PART_MASTER},
        {"FAT12 has no enumerator of its own", true, mbr_entry("0x1", "1", fs("vfat", "FAT12", "0-1")), false, "0-1",
         DISK_FMT_VFAT, DISK_PART_MASTER},
        {"FAT of no known width", true, mbr_entry("0xc", "1", fs("vfat", "", "0-2")), false, "0-2", DISK_FMT_VFAT,
         DISK_PART_MASTER},
        {"ntfs", true, mbr_entry("0x7", "2", fs("ntfs", "", "NT")), false, "NT", DISK_FMT_NTFS, DISK_PART_MASTER},
        {"another type", true, mbr_entry("0x82", "3", fs("swap", "1", "sw")), false, "sw", DISK_FMT_UNKNOW,
         DISK_PART_MASTER},
        {"xfs", true, gpt_entry("0fc63daf-8483-4772-8e79-3d69d8477de4", "1", fs("xfs", "", "x")), false, "x",
         DISK_FMT_UNKNOW, DISK_PART_MASTER},
        // partition kinds
        {"a partition without a file system takes no table UUID", true, mbr_entry("0x83", "4"), false, none, DISK_FMT_NONE,
         DISK_PART_MASTER},
        {"extended 0x05", true, mbr_entry("0x5", "2"), false, none, DISK_FMT_NONE, DISK_PART_EXT},
        {"extended 0x0f", true, mbr_entry("0xf", "3"), false, none, DISK_FMT_NONE, DISK_PART_EXT},
        {"extended 0x85", true, mbr_entry("0x85", "4"), false, none, DISK_FMT_NONE, DISK_PART_EXT},
        {"first logical", true, mbr_entry("0x83", "5", fs("ext4", "1.0", "l5")), false, "l5", DISK_FMT_EXT4,
         DISK_PART_LOGIC},
        {"a later logical", true, mbr_entry("0x7", "12"), false, none, DISK_FMT_NONE, DISK_PART_LOGIC},
        {"MBR RAID", true, mbr_entry("0xfd", "1"), false, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"logical RAID", true, mbr_entry("0xfd", "6"), false, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"md member by the kernel's holders", true, mbr_entry("0x83", "1", fs("linux_raid_member", "1.2", "md-u")), true,
         "md-u", DISK_FMT_UNKNOW, DISK_PART_RAID},
        {"GPT entry", true, gpt_entry("0fc63daf-8483-4772-8e79-3d69d8477de4", "7"), false, none, DISK_FMT_NONE,
         DISK_PART_MASTER},
        {"GPT entry past 4 is no logical", true, gpt_entry("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "9", fs("ntfs", "", "N")),
         false, "N", DISK_FMT_NTFS, DISK_PART_MASTER},
        {"GPT Linux RAID", true, gpt_entry(linux_raid_guid, "2"), false, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"GPT Linux RAID in capitals", true, gpt_entry("A19D880F-05FC-4D3B-A006-743F0F84911E", "2"), false, none,
         DISK_FMT_NONE, DISK_PART_RAID},
        {"an MBR type GUID-alike on dos is not RAID", true, mbr_entry(linux_raid_guid, "1"), false, none, DISK_FMT_NONE,
         DISK_PART_MASTER},
        {"another scheme",
         true,
         {{"ID_PART_ENTRY_SCHEME", "sun"}, {"ID_PART_ENTRY_TYPE", "0x83"}, {"ID_PART_ENTRY_NUMBER", "1"}},
         false,
         none,
         DISK_FMT_NONE,
         DISK_PART_UNKNOW},
        {"MBR entry without a number",
         true,
         {{"ID_PART_ENTRY_SCHEME", "dos"}, {"ID_PART_ENTRY_TYPE", "0x83"}},
         false,
         none,
         DISK_FMT_NONE,
         DISK_PART_UNKNOW},
        {"MBR entry number with junk", true, mbr_entry("0x83", "5x"), false, none, DISK_FMT_NONE, DISK_PART_UNKNOW},
        {"MBR entry number 0", true, mbr_entry("0x83", "0"), false, none, DISK_FMT_NONE, DISK_PART_UNKNOW},
        {"MBR type that is no number still numbered", true, mbr_entry("0xzz", "2"), false, none, DISK_FMT_NONE,
         DISK_PART_MASTER},
        {"a partition udev has no entry details for", true, fs("ext4", "1.0", "e"), false, "e", DISK_FMT_EXT4,
         DISK_PART_UNKNOW},
        {"an md member without entry details", true, {}, true, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"md superblock in a 0x83 partition, not assembled", true,
         mbr_entry("0x83", "1", fs("linux_raid_member", "0.90.0", "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90")), false,
         "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90", DISK_FMT_UNKNOW, DISK_PART_RAID},
        {"md superblock in a GPT Linux file system partition", true,
         gpt_entry("0fc63daf-8483-4772-8e79-3d69d8477de4", "2", fs("linux_raid_member", "1.2", "md-2")), false, "md-2",
         DISK_FMT_UNKNOW, DISK_PART_RAID},
        {"another RAID's signature decides nothing", true, mbr_entry("0x83", "1", fs("isw_raid_member", "1.3.00", "")),
         false, none, DISK_FMT_UNKNOW, DISK_PART_MASTER},
        // udev's safe form leaves valid UTF-8 as it is, C1 controls too
        {"a UUID that is no printable text", false, fs("ddf_raid_member", "02.00.00", "Linux-MD\xc2\x85\xc2\x9f"), false,
         "Linux-MD??", DISK_FMT_UNKNOW, DISK_PART_DISK},
    };

    for (const RuleCase &c : cases) {
        DeviceFacts facts;
        facts.is_partition = c.is_partition;
        // Any size but 0 stands for media being present. Size 0 has a rule of its own, tried at
        // the end of FieldRulesOnProbedFacts.
        facts.size_units = 2048;
        facts.md_member = c.md_member;
        // The row goes through the conversion from udev properties as well as the rules, so a
        // failing row may lie in either. In the last row the four bytes \xc2\x85\xc2\x9f are two
        // characters, and each becomes one question mark.
        facts.signatures = zu::zudiskinfo::udev_signatures(c.udev);
        const DiskRecord fields = storage_of(facts);
        EXPECT_EQ(fields.uuid, c.uuid) << c.what;
        EXPECT_EQ(fields.format, c.format) << c.what;
        EXPECT_EQ(fields.part_type, c.part_type) << c.what;
        // No mounts were given, so nothing in the udev entry may make the device look mounted.
        EXPECT_FALSE(fields.mounted) << c.what;
        EXPECT_FALSE(fields.mount_path) << c.what;

        // The signatures the rules say they look at, all a udev entry is
        // asked for, make the same fields.
        DeviceFacts asked = facts;
        // Engaged but empty, not nullopt. An absent set means that nothing could be read and gives
        // another format, and the assignments below dereference it.
        asked.signatures = Signatures{};
        // Each fact is a pointer to a member of Signatures, so this copies just the listed
        // members. The two lists are made into vectors because both arms of the conditional need
        // one type, whatever the lengths of the arrays.
        for (zu::disksources::SignatureFact fact : c.is_partition
                                                       ? std::vector(std::begin(zu::zudiskinfo::partition_signatures),
                                                                     std::end(zu::zudiskinfo::partition_signatures))
                                                       : std::vector(std::begin(zu::zudiskinfo::whole_disk_signatures),
                                                                     std::end(zu::zudiskinfo::whole_disk_signatures)))
            (*asked.signatures).*fact = (*facts.signatures).*fact;
        // Compared with the first run and not with the row, so that a difference here points at
        // the lists. A rule that starts to read a signature missing from its list sees nothing in
        // this run. The list has to grow with the rule, or a udev entry is never asked for that
        // value.
        const DiskRecord from_asked = storage_of(asked);
        EXPECT_EQ(from_asked.uuid, fields.uuid) << c.what << ": a signature not asked for looked at";
        EXPECT_EQ(from_asked.format, fields.format) << c.what << ": a signature not asked for looked at";
        EXPECT_EQ(from_asked.part_type, fields.part_type) << c.what << ": a signature not asked for looked at";
    }
}

// Without a udev entry the same rules run on what the probe read, as the
// gatherer hands it on.
TEST(StorageRules, FieldRulesOnProbedFacts)
{
    // Like RuleCase, but with the probe's answer in place of udev properties. The optional has two
    // levels: no Signatures at all when the node cannot be read, or Signatures with empty members
    // when it was read and held nothing.
    struct ProbeCase {
        const char *what;
        bool is_partition;
        std::optional<Signatures> probed; // nullopt: the node cannot be read
        bool md_member;
        std::optional<std::string> uuid;
        zuv_disk_format format;
        zuv_disk_partition_type part_type;
    };
    // Arguments follow the member order of Signatures, and those left out count as not found. The
    // result passes through probed_signatures, which the UUID with control characters depends on:
    // in DDF\x1b[2J\x7f the escape and the delete each become a question mark and the printable
    // [2J stays, giving DDF?[2J?.
    auto facts = [](std::optional<std::string> fs_type, std::optional<std::string> fs_version,
                    std::optional<std::string> fs_uuid, std::optional<std::string> table_uuid = {},
                    std::optional<std::string> scheme = {}, std::optional<std::string> type = {},
                    std::optional<std::string> number = {}) {
        return zu::zudiskinfo::probed_signatures(Signatures{std::move(fs_type), std::move(fs_version), std::move(fs_uuid),
                                                            std::move(table_uuid), std::move(scheme), std::move(type),
                                                            std::move(number)});
    };
    const auto none = std::nullopt;
    // The blank and the unreadable disk differ only in the outer optional: empty members give
    // DISK_FMT_NONE, no Signatures at all give DISK_FMT_UNKNOW. Being an md member still decides
    // the partition kind when the node cannot be read.
    const ProbeCase cases[] = {
        {"disk holding ext4", false, facts("ext4", "1.0", "u4"), false, "u4", DISK_FMT_EXT4, DISK_PART_DISK},
        {"disk with a table", false, facts(none, none, none, "1234abcd"), false, "1234abcd", DISK_FMT_NONE, DISK_PART_DISK},
        {"blank disk", false, facts(none, none, none), false, none, DISK_FMT_NONE, DISK_PART_DISK},
        {"unreadable disk", false, none, false, none, DISK_FMT_UNKNOW, DISK_PART_DISK},
        {"FAT16 partition", true, facts("vfat", "FAT16", "AB-CD", none, "dos", "0x6", "1"), false, "AB-CD", DISK_FMT_FAT16,
         DISK_PART_MASTER},
        {"extended", true, facts(none, none, none, none, "dos", "0x5", "2"), false, none, DISK_FMT_NONE, DISK_PART_EXT},
        {"logical ext2", true, facts("ext2", none, "l5", none, "dos", "0x83", "5"), false, "l5", DISK_FMT_EXT2,
         DISK_PART_LOGIC},
        {"MBR RAID", true, facts(none, none, none, none, "dos", "0xfd", "3"), false, none, DISK_FMT_NONE, DISK_PART_RAID},
        {"GPT RAID", true, facts(none, none, none, none, "gpt", "a19d880f-05fc-4d3b-a006-743f0f84911e", "2"), false, none,
         DISK_FMT_NONE, DISK_PART_RAID},
        {"partition whose entry was not found", true, facts("xfs", none, "x"), false, "x", DISK_FMT_UNKNOW,
         DISK_PART_UNKNOW},
        {"unreadable md member", true, none, true, none, DISK_FMT_UNKNOW, DISK_PART_RAID},
        {"md 0.90 superblock in a 0x83 partition", true,
         facts("linux_raid_member", "0.90.0", "u-md", none, "dos", "0x83", "1"), false, "u-md", DISK_FMT_UNKNOW,
         DISK_PART_RAID},
        {"a probed UUID that is no printable text", false, facts("ddf_raid_member", none, "DDF\x1b[2J\x7f"), false,
         "DDF?[2J?", DISK_FMT_UNKNOW, DISK_PART_DISK},
    };
    for (const ProbeCase &c : cases) {
        DeviceFacts device;
        device.is_partition = c.is_partition;
        device.md_member = c.md_member;
        device.size_units = 2048;
        // Copied as it is, so a row's nullopt reaches the rules as absent signatures and is not
        // turned into an empty set.
        device.signatures = c.probed;
        const DiskRecord fields = storage_of(device);
        EXPECT_EQ(fields.uuid, c.uuid) << c.what;
        EXPECT_EQ(fields.format, c.format) << c.what;
        EXPECT_EQ(fields.part_type, c.part_type) << c.what;
    }

    // Without media (size 0) there is no file system; media that nothing
    // read (an optical drive's disc, never probed) may hold one.
    for (const auto &[size_units, format] : {std::pair{0u, DISK_FMT_NONE}, std::pair{2048u, DISK_FMT_UNKNOW}}) {
        // Its signatures stay unset in both rounds, so the size alone decides between no file
        // system and an unknown one.
        DeviceFacts sr0;
        sr0.size_units = size_units;
        const DiskRecord fields = storage_of(sr0);
        EXPECT_EQ(fields.format, format) << size_units;
        EXPECT_FALSE(fields.uuid);
    }
}

// The probe is asked only where there is no udev entry and the device may
// be read; about the device's node, of its number, and for a partition with
// its disk's node and number and the partition's slot.
TEST(StorageRules, ProbeAskedOnlyWithoutAnEntryAndWithMedia)
{
    const std::string scsi = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
    // `ask` names the device whose facts are gathered, while `disk_size` is the size of sdb in
    // either case. `asked` is whether the probe should have been called.
    struct Case {
        const char *what;
        const char *ask;
        const char *disk_size;
        bool udev_entry;
        bool asked;
    };
    const Case cases[] = {
        {"a disk without an entry", "sdb", "2048\n", false, true},
        {"a partition without an entry", "sdb1", "2048\n", false, true},
        {"a disk udev knows", "sdb", "2048\n", true, false},
        {"a partition udev knows", "sdb1", "2048\n", true, false},
        {"a disk without media", "sdb", "0\n", false, false},
    };
    for (const Case &c : cases) {
        // The fixture and the sources are made anew for each case, so the list of probe calls
        // starts empty and a call from an earlier case cannot be counted.
        zu::test::SysfsFixture f;
        const std::string disk = f.disk(scsi, "sdb", 8, 16, c.disk_size);
        f.partition(disk, "sdb1", 8, 17, 1, "1024\n");
        // The start of the partition, which has to come back as slot.start below. Together with
        // the number 1 it identifies the entry in the disk's table.
        f.files(disk + "/sdb1", {{"start", "2048\n"}});
        zu::test::FixtureSources sources;
        if (c.udev_entry)
            sources.udev.add(makedev(8, 16), {{"ID_MODEL", "M"}}).add(makedev(8, 17), {{"ID_FS_TYPE", "ext4"}});
        auto root = zu::fs::Dir::open(f.root());
        ASSERT_TRUE(root);
        auto gathered = zu::zudiskinfo::gather_facts(*root, c.ask, sources.sources());
        ASSERT_TRUE(gathered) << c.what << ": " << gathered.error();
        const auto &asked = sources.signatures.asked();
        // This must stop the test on a mismatch, because asked[0] is read below. A count above 1
        // fails too, so one gathering may not probe twice.
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u) << c.what;
        if (!c.asked)
            continue;
        const bool partition = std::string(c.ask) == "sdb1";
        // The node is named relative to the root directory opened above, without a leading slash,
        // which keeps the probe inside the fixture's tree.
        EXPECT_EQ(asked[0].devnode, partition ? "dev/sdb1" : "dev/sdb") << c.what;
        // The number comes from sysfs and not from the node, which lets the probe refuse a node
        // that belongs to another device. ProbesANodeOnlyWhenItIsTheDevice tries that refusal.
        EXPECT_EQ(asked[0].expected, partition ? makedev(8, 17) : makedev(8, 16)) << c.what;
        ASSERT_EQ(asked[0].partition.has_value(), partition) << c.what;
        if (asked[0].partition) {
            EXPECT_EQ(asked[0].partition->disk_devnode, "dev/sdb") << c.what;
            EXPECT_EQ(asked[0].partition->disk_devnum, makedev(8, 16)) << c.what;
            EXPECT_EQ(asked[0].partition->slot.number, 1u) << c.what;
            EXPECT_EQ(asked[0].partition->slot.start, 2048u) << c.what;
        }
    }
}

// The mount of a device's own number: the first whole mount of its file
// system in table order, else the first bind mount of a sub-tree of it.
// (Members of file systems spanning devices: mount_facts_test.)
TEST(StorageRules, MountsOfTheDevicesOwnNumber)
{
    const dev_t sda1 = makedev(8, 1), sda2 = makedev(8, 2), sdb = makedev(8, 16);
    // The order of the rows is part of the test. For sda1 the first row is passed over, as its
    // root is not the whole file system; the third row, mounted at /, is taken, and /mnt/again
    // comes too late. For sdb no row is a whole mount, so the first of its two, /srv, is taken.
    const std::vector<MountFacts> mounts = {
        {sda1, "/var/lib/x", "/etc/hosts", "ext4", {}}, // a container's bind of a file of the host disk
        {sda2, "/", "/home", "ext4", {}},
        {sda1, "/", "/", "ext4", {}},
        {sda1, "/", "/mnt/again", "ext4", {}},
        {sdb, "/data", "/srv", "xfs", {}},
        {sdb, "/other", "/srv2", "xfs", {}},
    };
    const std::pair<dev_t, std::optional<std::string>> cases[] = {
        {sda1, "/"}, {sda2, "/home"}, {sdb, "/srv"}, {makedev(8, 3), std::nullopt}};
    for (const auto &[devnum, path] : cases) {
        DeviceFacts device;
        device.devnum = devnum;
        // Every device gets the full table, so the rules must pick by number. The device 8:3 has
        // no row and must come out unmounted, without a path.
        device.mounts = mounts;
        const DiskRecord fields = storage_of(device);
        EXPECT_EQ(fields.mounted, path.has_value()) << minor(devnum);
        EXPECT_EQ(fields.mount_path, path) << minor(devnum);
    }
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
    // The mount gives a type name and no version, so vfat stays DISK_FMT_VFAT and is not narrowed
    // to FAT16 or FAT32. The ntfs3 driver's name counts as NTFS, while fuseblk names only the way
    // of mounting and leaves the format unknown.
    const Case cases[] = {
        {"ext4", DISK_FMT_EXT4},  {"ext2", DISK_FMT_EXT2},  {"vfat", DISK_FMT_VFAT},
        {"ntfs3", DISK_FMT_NTFS}, {"xfs", DISK_FMT_UNKNOW}, {"fuseblk", DISK_FMT_UNKNOW},
    };
    for (const Case &c : cases) {
        DeviceFacts device;
        device.devnum = vda;
        // The signatures are left unset, so the type in this single mount is the only hint of a
        // format. The number must equal the device's, or the mount would not count as its own.
        device.mounts = {MountFacts{vda, "/", "/", c.fs_type, {}}};
        const DiskRecord fields = storage_of(device);
        EXPECT_EQ(fields.format, c.format) << c.fs_type;
        EXPECT_TRUE(fields.mounted);
        EXPECT_FALSE(fields.uuid) << "a mount names no UUID";
    }
}

// The rules on what libblkid reads from images: a file system, a table, and
// a node that cannot be read (unknown, not "none").
TEST(StorageRules, OnWhatLibblkidReads)
{
    if (!zu::test::have_image_tools())
        GTEST_SKIP() << "mkfs.ext4, mkfs.vfat or sfdisk missing (e2fsprogs, dosfstools, fdisk)";
    zu::test::FixtureTree tree;
    ASSERT_TRUE(zu::test::make_ext4(tree, "dev/loop7"));
    ASSERT_TRUE(zu::test::make_mbr(tree, "dev/loop8"));
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    // The nodes in this tree are plain image files, which the probe accepts only in this mode.
    // That lets the test run without root or a loop device.
    auto probe = zu::disksources::make_libblkid_probe(*root, zu::disksources::ProbedNodes::devices_and_images);
    // Does what the gatherer does with a probe's answer: a result is converted and stored, and no
    // result leaves the signatures unset, which the rules read as unknown. The null pointer stands
    // for no partition, so the node is probed as a whole disk.
    const auto probed = [&](const char *node) {
        DeviceFacts facts;
        facts.size_units = 2048;
        if (auto found = probe->probe(node, makedev(7, 7), 512, nullptr))
            facts.signatures = zu::zudiskinfo::probed_signatures(std::move(*found));
        return storage_of(facts);
    };

    const DiskRecord ext4 = probed("dev/loop7");
    EXPECT_EQ(ext4.format, DISK_FMT_EXT4);
    EXPECT_EQ(ext4.uuid, zu::test::ext4_uuid);
    EXPECT_EQ(ext4.part_type, DISK_PART_DISK);

    // A table without a file system: the format is none, not unknown, because the node was read,
    // and the UUID is the table's own.
    const DiskRecord table = probed("dev/loop8");
    EXPECT_EQ(table.format, DISK_FMT_NONE);
    EXPECT_EQ(table.uuid, "1234abcd");

    // No node here, as without the right to open it.
    const DiskRecord unreadable = probed("dev/missing");
    EXPECT_EQ(unreadable.format, DISK_FMT_UNKNOW);
    EXPECT_FALSE(unreadable.uuid);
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
    // losetup prints the device's path followed by a newline, which must go before the path is
    // used in stat and in the detach command.
    const std::string loop = attached->substr(0, attached->find('\n'));
    // Detaches the loop device however the test ends, also when an ASSERT returns early. It is
    // declared after `tree`, so it is destroyed first, while the tree holding the image still
    // exists.
    struct Detach {
        std::string device;
        ~Detach() { zu::test::run_quietly("losetup --detach " + device); }
    } detach{loop};
    struct stat st {};
    ASSERT_EQ(::stat(loop.c_str(), &st), 0) << loop;
    tree.dir("dev");
    // The node is called sda but carries the loop device's number (st_rdev, the device the node
    // stands for, not st_dev, the file system it lies on). Name and device now disagree, as in the
    // container case.
    ASSERT_EQ(::mknod(tree.path("dev/sda").c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    auto probe = zu::disksources::make_libblkid_probe(*root);

    // The node is the same in both calls and only the expected number changes, so any difference
    // between the two records comes from the probe's check of that number.
    const auto probed_as = [&](dev_t devnum) {
        DeviceFacts facts;
        facts.size_units = 2048;
        if (auto found = probe->probe("dev/sda", devnum, 512, nullptr))
            facts.signatures = zu::zudiskinfo::probed_signatures(std::move(*found));
        return storage_of(facts);
    };
    // The number matches, so the file system is read although the name suggests another disk.
    const DiskRecord same = probed_as(st.st_rdev);
    EXPECT_EQ(same.format, DISK_FMT_EXT4);
    EXPECT_EQ(same.uuid, zu::test::ext4_uuid);

    // 8:0 is the number that the name sda has on an ordinary host. The node is there and readable,
    // but it is another device, so the answer must be unknown, with no UUID borrowed from the loop
    // device's ext4.
    const DiskRecord other = probed_as(makedev(8, 0));
    EXPECT_EQ(other.format, DISK_FMT_UNKNOW);
    EXPECT_FALSE(other.uuid);
}

} // namespace
