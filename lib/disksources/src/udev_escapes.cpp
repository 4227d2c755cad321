// SPDX-License-Identifier: MIT
#include "zu/disksources/udev_escapes.h"

namespace zu::disksources {
namespace {

// Turns each \xNN escape back into the byte it encodes. A character that is no hex digit yields
// -1, and a malformed or cut-off escape is copied through as it stands.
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
                // Together with the loop's ++i this passes all four characters: "\x20" gives 2 *
                // 16 + 0 = 32, one space.
                i += 3;
                continue;
            }
        }
        decoded.push_back(encoded[i]);
    }
    return decoded;
}

} // namespace zu::disksources
