// SPDX-License-Identifier: MIT
#include "zu/fs/strict_number.h"

#include <gtest/gtest.h>

using zu::fs::parse_u32;
using zu::fs::parse_u64;

TEST(StrictNumber, AcceptsOnlyAWholeUnsignedNumber)
{
    // An empty want means the text must be refused; a number means it must parse to exactly that
    // value.
    struct Case {
        const char *text;
        std::optional<uint64_t> want;
    };
    // 18446744073709551615 is 2^64 - 1, the last value that fits, so one more must be refused
    // rather than wrap to 0. strtoull() would skip the leading space and take the signs.
    const Case cases[] = {
        {"0", 0},
        {"512", 512},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, // overflow
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1\n", std::nullopt},
        {"12abc", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_u64(c.text), c.want) << '"' << c.text << '"';
}

TEST(StrictNumber, NarrowTypeAndBase)
{
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
    // Base 16 takes both letter cases; the 'g' refuses the whole text instead of yielding 0x1a.
    EXPECT_EQ(parse_u32("1af4", 16), 0x1af4u);
    EXPECT_EQ(parse_u32("1AF4", 16), 0x1af4u);
    EXPECT_EQ(parse_u32("1ag4", 16), std::nullopt);
}
