// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "images.h"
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
    Fact fs_type, fs_version, fs_uuid, pt_uuid;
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
        EXPECT_EQ(result->pt_uuid, c.pt_uuid) << c.image;
        // An image file is no kernel partition: no entry is looked for.
        EXPECT_FALSE(result->part_entry_scheme) << c.image;
        EXPECT_FALSE(result->part_entry_type) << c.image;
        EXPECT_FALSE(result->part_entry_number) << c.image;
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
    // A FIFO must neither block nor be read; /dev/null is a character device.
    for (const char *node : {"missing", "a-directory", "a-fifo", "null", "ext4.img/x"})
        EXPECT_FALSE(zu::disksources::probe_signatures(*root_, node, images)) << node;
    // An empty file can be read and holds nothing: known to hold no signature.
    auto empty = zu::disksources::probe_signatures(*root_, "empty", images);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->fs_type);
    EXPECT_FALSE(empty->pt_uuid);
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

} // namespace
