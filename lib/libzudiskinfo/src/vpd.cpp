// SPDX-License-Identifier: MIT
#include "zudiskinfo/vpd.h"

#include "zudiskinfo/rotation_rate.h"

namespace zu::zudiskinfo {

namespace {

// Bytes 0 to 3: the page code is byte 1, the body's length bytes 2 and 3.
constexpr std::size_t header_size = 4;

// The page body after a valid header for `code`, nullopt otherwise.
std::optional<std::string_view> page_body(std::string_view page, unsigned char code)
{
    // The size test comes first, so that a short page is never indexed.
    if (page.size() < header_size || static_cast<unsigned char>(page[1]) != code)
        return std::nullopt;
    // Big-endian; unsigned casts keep bytes from 0x80 up from sign-extending. 0x01 0x02 gives 258.
    std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8) | static_cast<unsigned char>(page[3]);
    // Cannot wrap: the size is at least header_size here.
    if (length > page.size() - header_size)
        return std::nullopt; // cut short
    return page.substr(header_size, length);
}

} // namespace

std::optional<std::string> parse_vpd_serial(std::string_view page)
{
    auto body = page_body(page, 0x80);
    if (!body)
        return std::nullopt;
    // Some devices pad the field with NULs.
    std::string_view serial = *body;
    if (std::size_t nul = serial.find('\0'); nul != std::string_view::npos)
        serial = serial.substr(0, nul);
    // Empty, not nullopt, for a body that is empty or starts with NUL.
    return std::string(serial);
}

std::optional<uint16_t> parse_vpd_rotation_rate(std::string_view page)
{
    auto body = page_body(page, 0xb1);
    if (!body || body->size() < 2)
        return std::nullopt;
    // Big-endian again: 0x1c 0x20 gives 7200.
    auto rate =
        static_cast<uint16_t>((static_cast<unsigned char>((*body)[0]) << 8) | static_cast<unsigned char>((*body)[1]));
    return rotation_rate_code(rate);
}

} // namespace zu::zudiskinfo
