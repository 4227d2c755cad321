// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "zu/disksources/udev_encoding.h"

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
        {"\\x2f\\x5C\\x5c", "/\\\\"},        // either case of hex digit
        {"a\\x00b", std::string("a\0b", 3)}, // a NUL is a byte like any other
        {"\\xff\\xC3\\xa9", "\xff\xc3\xa9"}, // raw bytes, not re-encoded
        {"plain", "plain"},
        {"", ""},
        {"\\x2", "\\x2"}, // cut short at the end
        {"\\x", "\\x"},
        {"\\", "\\"},
        {"\\xg0\\x0g", "\\xg0\\x0g"}, // not hex
        {"\\X20", "\\X20"},           // udev writes a lower-case x only
        {"\\\\x20", "\\ "},           // the first backslash is literal
        {"\\x5cx20", "\\x20"},        // decoded once, not again
    };
    for (const Case &c : cases)
        EXPECT_EQ(zu::disksources::decode_udev_escapes(c.encoded), c.decoded) << c.encoded;
}

// The form of ID_FS_UUID and ID_FS_LABEL, byte for byte as udev writes it.
TEST(UdevSafeString, Table)
{
    const Case cases[] = {
        {"2f7c1e4a-9d3b-4c6e-a1f0-5b8d7e6c4a31", "2f7c1e4a-9d3b-4c6e-a1f0-5b8d7e6c4a31"},
        {"Linux-MD\xde\xad\xbe\xef", "Linux-MD\xde\xad__"}, // U+07AD, then two stray bytes
        {"  my  disk \t", "my_disk"},                       // ends dropped, runs one '_'
        {"a/b $%?,c#+-.:=@_", "a/b_$%?,c#+-.:=@_"},         // a blank inside is a run of one
        {"caf\xc3\xa9", "caf\xc3\xa9"},                     // UTF-8 stays
        {"\xc0\xaf", "__"},                                 // an overlong form does not
        {"x\\x41y", "x\\x41y"},                             // an escape stays as written
        {"\x01\x7f'\"!*", "\x01\x7f'\"!*"},                 // controls stay: the record sanitises
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zu::disksources::udev_safe_string(c.encoded), c.decoded) << c.encoded;
}

} // namespace
