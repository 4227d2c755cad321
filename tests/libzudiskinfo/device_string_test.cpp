// SPDX-License-Identifier: MIT
// Device strings made safe to print.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zudiskinfo/device_string.h"

namespace {

using namespace zu::zudiskinfo;

TEST(Sanitize, Table)
{
    struct Case {
        std::string raw;
        std::optional<std::string> clean;
    };
    const Case cases[] = {
        {"  ST600MM0006     ", "ST600MM0006"},
        {"QEMU  \t HARDDISK", "QEMU HARDDISK"},
        {"AB\x1b[31mCD", "AB?[31mCD"},                            // terminal escape defused
        {"bad\xff\xfe utf8", "bad?? utf8"},                       // invalid bytes
        {"\xc0\xaf", "??"},                                       // overlong '/'
        {"\xed\xa0\x80", "???"},                                  // a surrogate
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // valid UTF-8 kept
        {"\xc2\x9b"
         "C1",
         "?C1"}, // C1 control (CSI)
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
    EXPECT_EQ(sanitize_device_string(std::string("a\0b", 3)), "a?b");
}

} // namespace
