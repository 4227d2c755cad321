// SPDX-License-Identifier: MIT
#include "zu/disksources/udev_encoding.h"

#include <blkid/blkid.h>

#include <vector>

namespace zu::disksources {
namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string decode_udev_escapes(std::string_view encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            int high = hex_digit(encoded[i + 2]);
            int low = hex_digit(encoded[i + 3]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        decoded.push_back(encoded[i]);
    }
    return decoded;
}

std::string udev_safe_string(const std::string &raw)
{
    // Room for the whole value and its NUL: libblkid writes no more than it
    // was given, and never past the length it is told.
    std::vector<char> safe(raw.size() + 2, '\0');
    if (blkid_safe_string(raw.c_str(), safe.data(), raw.size() + 1) != 0)
        return std::string();
    return std::string(safe.data());
}

} // namespace zu::disksources
