// SPDX-License-Identifier: MIT
// ATA IDENTIFY data as libata shows it.

#include <gtest/gtest.h>

#include "sysfs_fixture.h"
#include "zudiskinfo/ata_identify_parse.h"

namespace {

using namespace zu::zudiskinfo;

TEST(AtaIdentify, ReadsStringsRateAndKind)
{
    auto id = parse_ata_identify(zu::test::ata_identify_text("WDC WD10EZEX", "WD-123", 7200));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->model, std::string("WDC WD10EZEX") + std::string(28, ' '));
    EXPECT_EQ(id->serial, std::string(14, ' ') + "WD-123"); // drives pad serials in front
    EXPECT_EQ(id->rotation_rate, 7200);
    EXPECT_TRUE(id->sata);
    EXPECT_FALSE(id->hybrid);

    auto pata = parse_ata_identify(zu::test::ata_identify_text("M", "S", 0, false, true));
    ASSERT_TRUE(pata);
    EXPECT_EQ(pata->rotation_rate, std::nullopt);
    EXPECT_FALSE(pata->sata);
    EXPECT_FALSE(pata->hybrid); // word 78 means nothing without SATA words

    auto hybrid = parse_ata_identify(zu::test::ata_identify_text("M", "S", 5400, true, true));
    ASSERT_TRUE(hybrid);
    EXPECT_TRUE(hybrid->hybrid);
}

TEST(AtaIdentify, RefusesMalformedText)
{
    std::string good = zu::test::ata_identify_text("M", "S", 1);
    EXPECT_FALSE(parse_ata_identify(""));
    EXPECT_FALSE(parse_ata_identify(good.substr(0, good.size() - 5))); // 255 words
    EXPECT_FALSE(parse_ata_identify(good + " 0000"));                  // 257 words
    EXPECT_FALSE(parse_ata_identify("zzzz" + good.substr(4)));         // not hex
    EXPECT_FALSE(parse_ata_identify("10000" + good.substr(4)));        // wider than a word
    EXPECT_TRUE(parse_ata_identify(good));
}

} // namespace
