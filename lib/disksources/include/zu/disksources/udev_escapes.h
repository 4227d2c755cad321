// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace zu::disksources {

// Decodes the \xHH escapes udev writes into *_ENC properties for every byte
// outside its safe set (ID_MODEL_ENC=QEMU\x20HARDDISK\x20\x20 -> "QEMU
// HARDDISK  "). A backslash not followed by 'x' and two hex digits stays as
// it is. The result is raw bytes: trimming and sanitising are the caller's.
std::string decode_udev_escapes(std::string_view encoded);

} // namespace zu::disksources
