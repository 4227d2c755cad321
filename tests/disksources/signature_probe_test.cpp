// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "fault_injection.h"
#include "images.h"
#include "zu/disksources/gpt_header.h"
#include "zu/disksources/signature_probe.h"

namespace {

using zu::disksources::PartitionSlot;
using zu::disksources::ProbedNodes;

// The images of these tests stand where device nodes would.
constexpr ProbedNodes images = ProbedNodes::devices_and_images;
using zu::test::FixtureTree;

class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zu::test::have_image_tools())
            GTEST_SKIP() << "mkfs.ext4, mkfs.vfat or sfdisk missing (e2fsprogs, dosfstools, fdisk)";
        ASSERT_TRUE(zu::test::make_ext4(tree_, "ext4.img"));
        ASSERT_TRUE(zu::test::make_mbr(tree_, "mbr.img"));
        ASSERT_TRUE(zu::test::make_gpt(tree_, "gpt.img"));
        // mkfs.vfat picks FAT12 for a small volume by itself.
        ASSERT_TRUE(zu::test::make_image(tree_, "fat12.img", 1, "mkfs.vfat -i 12345678 {}"));
        ASSERT_TRUE(zu::test::make_image(tree_, "fat16.img", 16, "mkfs.vfat -F 16 -i 0000abcd {}"));
        ASSERT_TRUE(zu::test::make_image(tree_, "fat32.img", 40, "mkfs.vfat -F 32 -s 1 -i deadbeef {}"));
        ASSERT_TRUE(zu::test::make_image(tree_, "zeros.img", 1, "true"));
        root_ = zu::fs::Dir::open(tree_.root());
        ASSERT_TRUE(root_);
    }

    FixtureTree tree_;
    zu::fs::Result<zu::fs::Dir> root_ = zu::fs::Error{EBADF};
};

using Fact = std::optional<std::string>;

struct ImageCase {
    const char *image;
    Fact fs_type, fs_version, fs_uuid, table_uuid;
};

TEST_F(Probe, SignaturesOfImages)
{
    const ImageCase cases[] = {
        {"ext4.img", "ext4", "1.0", zu::test::ext4_uuid, {}},
        {"fat12.img", "vfat", "FAT12", "1234-5678", {}},
        {"fat16.img", "vfat", "FAT16", "0000-ABCD", {}},
        {"fat32.img", "vfat", "FAT32", "DEAD-BEEF", {}},
        {"mbr.img", {}, {}, {}, "1234abcd"},
        {"gpt.img", {}, {}, {}, zu::test::gpt_label},
        {"zeros.img", {}, {}, {}, {}},
    };
    for (const ImageCase &c : cases) {
        auto result = zu::disksources::probe_signatures(*root_, c.image, images);
        ASSERT_TRUE(result) << c.image;
        EXPECT_EQ(result->fs_type, c.fs_type) << c.image;
        EXPECT_EQ(result->fs_version, c.fs_version) << c.image;
        EXPECT_EQ(result->fs_uuid, c.fs_uuid) << c.image;
        EXPECT_EQ(result->table_uuid, c.table_uuid) << c.image;
        // An image file is no kernel partition: no entry is looked for.
        EXPECT_FALSE(result->entry_scheme) << c.image;
        EXPECT_FALSE(result->entry_type) << c.image;
        EXPECT_FALSE(result->entry_number) << c.image;
    }
}

// A UUID libblkid reads as the raw bytes of the header (a LUKS1 header's
// text field here, as a DDF member's GUID) comes out in the form udev's
// blkid builtin stores as ID_FS_UUID, so both sources give one value.
TEST_F(Probe, UuidInTheFormUdevStores)
{
    std::string header(64 * 1024, '\0');
    header.replace(0, 8, std::string("LUKS\xba\xbe\x00\x01", 8));
    const std::string uuid = "  Linux-MD\xde\xad\xbe\xef  two\tblanks";
    header.replace(168, uuid.size(), uuid);
    tree_.file("luks.img", header);
    auto result = zu::disksources::probe_signatures(*root_, "luks.img", images);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fs_type, "crypto_LUKS");
    EXPECT_EQ(result->fs_uuid, "Linux-MD\xde\xad___two_blanks");
}

TEST_F(Probe, WhatCannotBeReadIsUnknown)
{
    tree_.dir("a-directory").fifo("a-fifo").symlink("null", "/dev/null").file("empty", "");
    // A FIFO must neither block nor be read; /dev/null is a character
    // device. Each says why.
    const struct {
        const char *node;
        zu::disksources::ProbeMiss miss;
        int error;
    } cases[] = {
        {"missing", zu::disksources::ProbeMiss::no_node, ENOENT},
        {"ext4.img/x", zu::disksources::ProbeMiss::no_node, ENOTDIR},
        {"a-directory", zu::disksources::ProbeMiss::not_the_device, 0},
        {"a-fifo", zu::disksources::ProbeMiss::not_the_device, 0},
        {"null", zu::disksources::ProbeMiss::not_the_device, 0},
    };
    for (const auto &c : cases) {
        const auto found = zu::disksources::probe_signatures(*root_, c.node, images);
        EXPECT_FALSE(found) << c.node;
        EXPECT_EQ(found.miss(), c.miss) << c.node;
        EXPECT_EQ(found.error(), c.error) << c.node;
    }
    // An empty file can be read and holds nothing: known to hold no signature.
    auto empty = zu::disksources::probe_signatures(*root_, "empty", images);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->fs_type);
    EXPECT_FALSE(empty->table_uuid);
}

// Where only devices are probed (the live root), a regular file at a
// device's node is not the device, whatever it holds: neither its
// signatures nor, as a partition's disk, its table are read.
TEST_F(Probe, AnImageIsReadOnlyWhereImagesAreAsked)
{
    EXPECT_FALSE(zu::disksources::probe_signatures(*root_, "ext4.img", ProbedNodes::devices));
    EXPECT_FALSE(zu::disksources::probe_partition_entry(*root_, "mbr.img", ProbedNodes::devices, {1, 2048}));
    EXPECT_TRUE(zu::disksources::probe_signatures(*root_, "ext4.img", images));
}

// Images of the size from which libblkid looks for ZFS labels, with
// uberblock magics where ZFS puts them: each is still a ZFS member, though
// the probe leaves ZFS out where no label can be.
TEST_F(Probe, AZfsMemberIsFoundWhereverItsLabelsAre)
{
    constexpr uint64_t kib = 1024, mib = 1024 * kib;
    struct ZfsCase {
        const char *what;
        uint64_t size;
        uint64_t label;     // where the label holding the uberblocks begins
        uint64_t uberblock; // the uberblocks' spacing
        bool big_endian;
        bool zfs;
    };
    const uint64_t odd = 64 * mib + 100 * kib; // not a multiple of 256 KiB
    const ZfsCase cases[] = {
        {"none", 64 * mib, 0, 0, false, false},
        {"the first label", 64 * mib, 0, kib, false, true},
        {"the second label, big-endian, 8 KiB uberblocks", 64 * mib, 256 * kib, 8 * kib, true, true},
        {"the last label", 64 * mib, 64 * mib - 256 * kib, kib, false, true},
        {"the last label below an odd end", odd, odd - odd % (256 * kib) - 256 * kib, kib, false, true},
        {"the third label below an odd end", odd, odd - odd % (256 * kib) - 512 * kib, 4 * kib, true, true},
    };
    for (const ZfsCase &c : cases) {
        {
            std::ofstream image(tree_.path("zfs.img"), std::ios::binary | std::ios::trunc);
            for (int i = 0; c.uberblock && i < 4; ++i) {
                image.seekp(static_cast<std::streamoff>(c.label + 128 * kib + static_cast<uint64_t>(i) * c.uberblock));
                const unsigned char little[8] = {0x0c, 0xb1, 0xba, 0, 0, 0, 0, 0};
                const unsigned char big[8] = {0, 0, 0, 0, 0, 0xba, 0xb1, 0x0c};
                image.write(reinterpret_cast<const char *>(c.big_endian ? big : little), 8);
            }
        }
        ASSERT_EQ(::truncate(tree_.path("zfs.img").c_str(), static_cast<off_t>(c.size)), 0);
        auto result = zu::disksources::probe_signatures(*root_, "zfs.img", images);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->fs_type, c.zfs ? Fact("zfs_member") : Fact()) << c.what;
    }
}

struct EntryCase {
    const char *what;
    const char *disk;
    PartitionSlot slot;
    bool found;
    const char *scheme = "", *type = "", *number = "";
};

TEST_F(Probe, PartitionEntries)
{
    constexpr const char *linux_fs = "0fc63daf-8483-4772-8e79-3d69d8477de4";
    constexpr const char *linux_raid = "a19d880f-05fc-4d3b-a006-743f0f84911e";
    const EntryCase cases[] = {
        {"primary", "mbr.img", {1, 2048}, true, "dos", "0x83", "1"},
        {"extended", "mbr.img", {2, 4096}, true, "dos", "0x5", "2"},
        {"primary RAID", "mbr.img", {3, 20480}, true, "dos", "0xfd", "3"},
        {"first logical", "mbr.img", {5, 6144}, true, "dos", "0x83", "5"},
        {"logical RAID", "mbr.img", {6, 10240}, true, "dos", "0xfd", "6"},
        {"by number when the start is unknown", "mbr.img", {5, std::nullopt}, true, "dos", "0x83", "5"},
        {"the start settles a number that differs", "mbr.img", {7, 10240}, true, "dos", "0xfd", "6"},
        {"a number whose start differs", "mbr.img", {5, 9999}, false},
        {"no such entry", "mbr.img", {9, std::nullopt}, false},
        {"GPT file system", "gpt.img", {1, 2048}, true, "gpt", linux_fs, "1"},
        {"GPT RAID", "gpt.img", {2, 6144}, true, "gpt", linux_raid, "2"},
        {"no partition table", "ext4.img", {1, 2048}, false},
        {"no disk", "missing.img", {1, 2048}, false},
    };
    for (const EntryCase &c : cases) {
        auto entry = zu::disksources::probe_partition_entry(*root_, c.disk, images, c.slot);
        ASSERT_EQ(entry.has_value(), c.found) << c.what;
        if (!entry)
            continue;
        EXPECT_EQ(entry->scheme, c.scheme) << c.what;
        EXPECT_EQ(entry->type, c.type) << c.what;
        EXPECT_EQ(entry->number, c.number) << c.what;
    }
}

// A GPT header may claim a table of any size, which libblkid reads whole:
// past what the kernel accepts (gpt_header.h) the table is not read, and its
// facts are unknown, for the disk's own probe and for a partition's entry
// alike. What libblkid reads is counted (read(2) in the scope).
TEST_F(Probe, AClaimedTableIsReadOnlyWithinTheBounds)
{
    constexpr unsigned long long mib = 1024 * 1024;
    constexpr const char *linux_fs = "0fc63daf-8483-4772-8e79-3d69d8477de4";
    const unsigned long long largest = zu::disksources::gpt_largest_table;
    struct TableCase {
        const char *what;
        unsigned long long bytes;
        std::string claim;
        bool read;                    // the table's facts known
        unsigned long long most_read; // by each probe
    };
    const TableCase cases[] = {
        {"33,554,431 entries (4 GiB) on a sparse 8 GiB image", 8192 * mib, "--primary 33554431,128 --backup 128,128", false,
         2 * mib},
        {"the largest table the kernel reads", 64 * mib,
         "--primary " + std::to_string(largest / 128) + ",128 --backup 128,128", true, largest + 2 * mib},
        {"one entry more", 64 * mib, "--primary " + std::to_string(largest / 128 + 1) + ",128 --backup 128,128", false,
         2 * mib},
    };
    for (const TableCase &c : cases) {
        ASSERT_TRUE(zu::test::make_claimed_gpt(tree_, "claimed.img", c.bytes, c.claim + " --partition 2048,4095")) << c.what;
        zu::test::FaultScope own;
        auto disk = zu::disksources::probe_signatures(*root_, "claimed.img", images);
        const unsigned long long disk_read = own.bytes_read();
        ASSERT_TRUE(disk) << c.what << ": the rest of the probe is made";
        EXPECT_FALSE(disk->fs_type) << c.what;
        EXPECT_EQ(disk->table_uuid, c.read ? Fact(zu::test::claimed_gpt_label) : Fact()) << c.what;
        EXPECT_LE(disk_read, c.most_read) << c.what;

        zu::test::FaultScope partition;
        auto entry = zu::disksources::probe_partition_entry(*root_, "claimed.img", images, {1, 2048});
        EXPECT_EQ(entry.has_value(), c.read) << c.what;
        if (entry) {
            EXPECT_EQ(entry->scheme, "gpt");
            EXPECT_EQ(entry->type, linux_fs);
            EXPECT_EQ(entry->number, "1");
            EXPECT_GE(partition.bytes_read(), largest) << c.what << ": the whole table, as libblkid reads it";
        }
        EXPECT_LE(partition.bytes_read(), c.read ? c.most_read : 4096) << c.what;
    }
}

} // namespace
