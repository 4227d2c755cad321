// SPDX-License-Identifier: MIT
// The small pure pieces: disk order, string sanitising, VPD pages, IDENTIFY.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sysfs_fixture.h"
#include "ata_identify.h"
#include "natural_order.h"
#include "device_string.h"
#include "vpd.h"

namespace {

using namespace zu::diskinfo;

TEST(NaturalOrder, SortsKernelNames)
{
    std::vector<std::string> names{"sdaa", "loop10", "vda", "sdb", "nvme10n1", "loop2", "sda",
                                   "nvme0n1", "nvme2n1", "sdz", "zram0", "sr0", "mmcblk0", "md127", "md0"};
    // natural_less is used as a std::sort comparator, which requires a strict weak ordering.
    std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return natural_less(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"loop2", "loop10", "md0", "md127", "mmcblk0", "nvme0n1",
                                               "nvme2n1", "nvme10n1", "sda", "sdb", "sdz", "sdaa", "sr0",
                                               "vda", "zram0"}));
}

TEST(NaturalOrder, IsAStrictOrder)
{
    // loop01 and loop1 have the same number but different text, so they need a tie-break. If both
    // directions were false, their order in a sorted list would be unspecified.
    for (auto [a, b] : std::vector<std::pair<const char *, const char *>>{
             {"sda", "sda"}, {"loop01", "loop1"}, {"a", "ab"}, {"x1y", "x1"}}) {
        EXPECT_FALSE(natural_less(a, b) && natural_less(b, a)) << a << " " << b;
        // Different names must be ordered in exactly one direction, and a name is never less than
        // itself.
        if (std::string(a) != b)
            EXPECT_NE(natural_less(a, b), natural_less(b, a)) << a << " " << b;
        else
            EXPECT_FALSE(natural_less(a, b));
    }
}

// The cap counts bytes. "ab" plus a two-byte character is four bytes, so a cap of 3 falls inside
// that character and the whole of it is dropped, leaving "ab".
TEST(Sanitize, Table)
{
    struct Case {
        std::string raw;
        // Empty when nothing but blanks is left, so callers see an unknown value instead of an
        // empty string.
        std::optional<std::string> clean;
    };
    // Each invalid byte becomes its own '?', so the two-byte overlong form gives two and the
    // surrogate three. The C1 control is valid UTF-8 and counts as one character, giving one '?'.
    // Its literal is split because the hex escape would otherwise swallow the "C1" that follows.
    const Case cases[] = {
        {"  ST600MM0006     ", "ST600MM0006"},
        {"QEMU  \t HARDDISK", "QEMU HARDDISK"},
        {"AB\x1b[31mCD", "AB?[31mCD"},     // terminal escape defused
        {"bad\xff\xfe utf8", "bad?? utf8"}, // invalid bytes
        {"\xc0\xaf", "??"},                 // overlong '/'
        {"\xed\xa0\x80", "???"},            // a surrogate
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // valid UTF-8 kept
        {"\xc2\x9b" "C1", "?C1"},           // C1 control (CSI)
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sanitize_device_string(c.raw), c.clean) << c.raw;
    // The cap never splits a character.
    EXPECT_EQ(sanitize_device_string("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(sanitize_device_string(std::string(1000, 'x'))->size(), max_device_string);
}

TEST(Sanitize, KeepsTheNulThatIsPartOfTheText)
{
    // The explicit length keeps the NUL in the string; a plain literal would end at "a".
    EXPECT_EQ(sanitize_device_string(std::string("a\0b", 3)), "a?b");
}

TEST(Vpd, SerialPage)
{
    using zu::test::vpd_page;
    // Leading spaces are kept here, since trimming is the work of sanitize_device_string, but
    // trailing NULs are dropped.
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, "  Z1D5ABCD")), "  Z1D5ABCD");
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, std::string("AB\0\0", 4))), "AB");
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, "")), "");
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x83, "AB")), std::nullopt);     // another page
    // Six bytes are the four-byte header and two of the four serial bytes it announces.
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, "ABCD").substr(0, 6)), std::nullopt); // cut short
    // Three bytes are not even a full header.
    EXPECT_EQ(parse_vpd_serial(std::string("\0\x80\0", 3)), std::nullopt);
}

TEST(Vpd, RotationRatePage)
{
    using zu::test::vpd_page;
    auto rate = [](std::string body) { return parse_vpd_rotation_rate(vpd_page(0xb1, body)); };
    // The rate is a big-endian 16-bit number: 0x1c20 = 28 * 256 + 32 = 7200.
    EXPECT_EQ(rate(std::string("\x1c\x20\0\0", 4)), 7200);
    // A rate of 1 is the standard's code for a medium that does not rotate, and it is passed on as
    // it is.
    EXPECT_EQ(rate(std::string("\0\x01\0\0", 4)), 1);
    EXPECT_EQ(rate(std::string("\0\0\0\0", 4)), std::nullopt);   // not reported
    EXPECT_EQ(rate(std::string("\x04\x00", 2)), std::nullopt);   // reserved
    EXPECT_EQ(rate(std::string("\x1c", 1)), std::nullopt);       // too short
    // A valid rate under the wrong page code must still be refused.
    EXPECT_EQ(parse_vpd_rotation_rate(vpd_page(0x80, std::string("\x1c\x20", 2))), std::nullopt);
}

TEST(AtaIdentify, ReadsStringsRateAndKind)
{
    auto id = parse_ata_identify(zu::test::ata_identify_text("WDC WD10EZEX", "WD-123", 7200));
    ASSERT_TRUE(id);
    // The fields have fixed widths, 40 characters for the model (12 + 28) and 20 for the serial (6
    // + 14), and the parser leaves their padding in place.
    EXPECT_EQ(id->model, std::string("WDC WD10EZEX") + std::string(28, ' '));
    EXPECT_EQ(id->serial, std::string("WD-123") + std::string(14, ' '));
    EXPECT_EQ(id->rotation_rate, 7200);
    EXPECT_TRUE(id->sata);
    EXPECT_FALSE(id->hybrid);

    // The hybrid bit is set but the SATA words are not, and the rate word is 0, which means not
    // reported.
    auto pata = parse_ata_identify(zu::test::ata_identify_text("M", "S", 0, false, true));
    ASSERT_TRUE(pata);
    EXPECT_EQ(pata->rotation_rate, std::nullopt);
    EXPECT_FALSE(pata->sata);
    EXPECT_FALSE(pata->hybrid); // word 78 means nothing without SATA words

    // The same hybrid bit counts once the SATA words are present.
    auto hybrid = parse_ata_identify(zu::test::ata_identify_text("M", "S", 5400, true, true));
    ASSERT_TRUE(hybrid);
    EXPECT_TRUE(hybrid->hybrid);
}

TEST(AtaIdentify, RefusesMalformedText)
{
    std::string good = zu::test::ata_identify_text("M", "S", 1);
    EXPECT_FALSE(parse_ata_identify(""));
    // A word takes four hex digits and a separator, so cutting five characters removes exactly one
    // of the 256.
    EXPECT_FALSE(parse_ata_identify(good.substr(0, good.size() - 5)));  // 255 words
    EXPECT_FALSE(parse_ata_identify(good + " 0000"));                    // 257 words
    EXPECT_FALSE(parse_ata_identify("zzzz" + good.substr(4)));           // not hex
    // 0x10000 is one more than 16 bits can hold; the word count stays at 256, so only the width is
    // wrong.
    EXPECT_FALSE(parse_ata_identify("10000" + good.substr(4)));          // wider than a word
    // The unchanged text parses, which shows that each refusal above comes from its one
    // alteration.
    EXPECT_TRUE(parse_ata_identify(good));
}

} // namespace
