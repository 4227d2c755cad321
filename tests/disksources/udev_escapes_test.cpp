// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "zu/disksources/udev_escapes.h"

namespace {

struct Case {
    const char *encoded;
    std::string decoded;
};

TEST(DecodeUdevEscapes, Table)
{
    const Case cases[] = {
        {"QEMU\\x20HARDDISK\\x20\\x20", "QEMU HARDDISK  "},
        {"Samsung\\x20SSD\\x20870", "Samsung SSD 870"},
        {"\\x2f\\x5C\\x5c", "/\\\\"},           // either case of hex digit
        {"a\\x00b", std::string("a\0b", 3)},   // a NUL is a byte like any other
        {"\\xff\\xC3\\xa9", "\xff\xc3\xa9"},   // raw bytes, not re-encoded
        {"plain", "plain"},
        {"", ""},
        {"\\x2", "\\x2"},                      // cut short at the end
        {"\\x", "\\x"},
        {"\\", "\\"},
        {"\\xg0\\x0g", "\\xg0\\x0g"},          // not hex
        {"\\X20", "\\X20"},                    // udev writes a lower-case x only
        {"\\\\x20", "\\ "},                    // the first backslash is literal
        {"\\x5cx20", "\\x20"},                 // decoded once, not again
    };
    for (const Case &c : cases)
        EXPECT_EQ(zu::disksources::decode_udev_escapes(c.encoded), c.decoded) << c.encoded;
}

} // namespace
