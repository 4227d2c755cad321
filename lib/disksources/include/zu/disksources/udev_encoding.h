// SPDX-License-Identifier: MIT
#pragma once

// How the udev database spells values: the escapes of its *_ENC keys, and
// the safe form its blkid builtin gives what libblkid found.

#include <string>
#include <string_view>

namespace zu::disksources {

// Decodes the \xHH escapes udev writes into *_ENC properties for every byte
// outside its safe set (ID_MODEL_ENC=QEMU\x20HARDDISK\x20\x20 -> "QEMU
// HARDDISK  "). A backslash not followed by 'x' and two hex digits stays as
// it is. The result is raw bytes: trimming and sanitising are the caller's.
std::string decode_udev_escapes(std::string_view encoded);

// A value libblkid found, in the form udev's blkid builtin writes it as
// ID_FS_UUID (and ID_FS_LABEL), made by the same libblkid call
// (blkid_safe_string): blanks at the ends dropped, each run of them inside
// made one '_', and each byte that is not valid UTF-8 made '_'. Raw
// "Linux-MD\xde\xad\xbe\xef" becomes "Linux-MD\xde\xad__" (U+07AD is
// valid UTF-8, the two bytes after it are not). Control characters stay, as
// they do in the udev database: what a record shows is sanitised after.
std::string udev_safe_string(const std::string &raw);

} // namespace zu::disksources
