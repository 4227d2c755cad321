// SPDX-License-Identifier: MIT
#include "zu/disksources/gpt_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "images.h"
#include "zu/fs/unique_fd.h"

namespace {

// Builds disk images whose GPT headers make chosen claims and checks the verdict of
// gpt_within_bounds on each. A table of cases pairs the options for make_claimed_gpt with a sector
// size and the expected answer; each image is written, opened read-only and judged through its
// descriptor. A second test hands over descriptors whose reads fail or end early: there the answer
// must be false, unlike the true for a readable image without a header.
constexpr unsigned long long mib = 1024 * 1024;

struct ClaimCase {
    const char *what;
    unsigned long long bytes;
    std::string options;
    // The size the check is told, apart from the --sector the image is built with: one case has
    // 4096 there and 512 here.
    uint32_t sector;
    bool within;
};

// Each header libblkid would act on must claim a table the kernel accepts;
// a header libblkid passes over claims nothing.
TEST(GptHeader, WhatLibblkidWouldReadIsBounded)
{
    // The quotient is the most 128-byte entries that fit in gpt_largest_table, so one more must be
    // refused.
    const std::string largest = std::to_string(zu::disksources::gpt_largest_table / 128);
    const std::string past = std::to_string(zu::disksources::gpt_largest_table / 128 + 1);
    // 33554431 entries of 128 bytes come to 4294967168 bytes, 128 short of 4 GiB, so the claim
    // still fits a 32-bit byte count.
    const ClaimCase cases[] = {
        {"the UEFI minimum, both headers", 16 * mib, "--primary 128,128 --backup 128,128", 512, true},
        {"the largest table the kernel reads", 16 * mib, "--primary " + largest + ",128", 512, true},
        {"one entry more", 16 * mib, "--primary " + past + ",128", 512, false},
        {"33,554,431 entries", 8192 * mib, "--primary 33554431,128", 512, false},
        {"entries of 256 bytes", 16 * mib, "--primary 128,256", 512, false},
        {"no protective MBR: no header is read", 16 * mib, "--no-pmbr --primary 33554431,128", 512, true},
        {"a primary of a wrong CRC is passed over", 16 * mib, "--primary 33554431,128 --bad-crc primary", 512, true},
        {"then the backup is read", 16 * mib, "--primary 128,128 --bad-crc primary --backup 33554431,128", 512, false},
        {"a backup behind a valid primary counts", 16 * mib, "--primary 128,128 --backup 33554431,128", 512, false},
        {"a backup of a wrong CRC is passed over", 16 * mib, "--primary 128,128 --backup 33554431,128 --bad-crc backup", 512,
         true},
        {"4096-byte sectors", 16 * mib, "--sector 4096 --primary 33554431,128", 4096, false},
        {"4096-byte sectors, the minimum", 16 * mib, "--sector 4096 --primary 128,128", 4096, true},
        {"a header read at the wrong sector size is none", 16 * mib, "--sector 4096 --primary 33554431,128", 512, true},
        {"no header at all", 16 * mib, "", 512, true},
    };
    zu::test::FixtureTree tree;
    for (const ClaimCase &c : cases) {
        ASSERT_TRUE(zu::test::make_claimed_gpt(tree, "disk.img", c.bytes, c.options)) << c.what;
        const zu::fs::UniqueFd fd(::open(tree.path("disk.img").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd) << c.what;
        EXPECT_EQ(zu::disksources::gpt_within_bounds(fd.get(), c.bytes, c.sector), c.within) << c.what;
    }
}

// Sectors that cannot be read tell nothing of what libblkid would read.
TEST(GptHeader, AnUnreadableDeviceIsNotWithinBounds)
{
    zu::test::FixtureTree tree;
    tree.dir("d");
    // A directory can be opened read-only, but reading it as a file fails.
    const zu::fs::UniqueFd dir(::open(tree.path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    EXPECT_FALSE(zu::disksources::gpt_within_bounds(dir.get(), 16 * mib, 512));
    ASSERT_TRUE(zu::test::make_claimed_gpt(tree, "short.img", 16 * mib, "--primary 128,128"));
    // 600 bytes keep sector 0 whole and only 88 bytes of the next, where the primary header
    // starts; the call below still names 16 MiB.
    ASSERT_EQ(::truncate(tree.path("short.img").c_str(), 600), 0);
    const zu::fs::UniqueFd fd(::open(tree.path("short.img").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(zu::disksources::gpt_within_bounds(fd.get(), 16 * mib, 512)) << "a size larger than the media";
}

} // namespace
