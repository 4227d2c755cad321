// SPDX-License-Identifier: MIT
// SCSI VPD pages as the kernel caches them.

#include <gtest/gtest.h>

#include "sysfs_fixture.h"
#include "zudiskinfo/vpd.h"

namespace {

using namespace zu::zudiskinfo;

// Feeds SCSI VPD pages built by vpd_page to the two parsers and checks their answers. A page with
// another code, or one cut short, gives nullopt, which is a different answer from the empty string
// of a serial page without text.
TEST(Vpd, SerialPage)
{
    using zu::test::vpd_page;
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, "  Z1D5ABCD")), "  Z1D5ABCD");
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, std::string("AB\0\0", 4))), "AB");
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, "")), "");
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x83, "AB")), std::nullopt);                // another page
    EXPECT_EQ(parse_vpd_serial(vpd_page(0x80, "ABCD").substr(0, 6)), std::nullopt); // cut short
    EXPECT_EQ(parse_vpd_serial(std::string("\0\x80\0", 3)), std::nullopt);
}

TEST(Vpd, RotationRatePage)
{
    using zu::test::vpd_page;
    auto rate = [](std::string body) { return parse_vpd_rotation_rate(vpd_page(0xb1, body)); };
    // The first two bytes are one big-endian number: 0x1c, 0x20 is 0x1c20, or 7200, and 0x00, 0x01
    // comes back as plain 1.
    EXPECT_EQ(rate(std::string("\x1c\x20\0\0", 4)), 7200);
    EXPECT_EQ(rate(std::string("\0\x01\0\0", 4)), 1);
    EXPECT_EQ(rate(std::string("\0\0\0\0", 4)), std::nullopt); // not reported
    EXPECT_EQ(rate(std::string("\x04\x00", 2)), std::nullopt); // reserved
    EXPECT_EQ(rate(std::string("\x1c", 1)), std::nullopt);     // too short
    EXPECT_EQ(parse_vpd_rotation_rate(vpd_page(0x80, std::string("\x1c\x20", 2))), std::nullopt);
}

} // namespace
