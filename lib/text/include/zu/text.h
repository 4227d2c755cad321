// SPDX-License-Identifier: MIT
#pragma once

// Text helpers of both kit libraries: prefixes, trimming, line by line
// reading, and UTF-8 checked before text read from files and devices is
// shown as text.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zu::text {

inline bool starts_with(std::string_view text, std::string_view prefix) noexcept
{
    return text.substr(0, prefix.size()) == prefix;
}

// `text` without the given characters at either end.
inline std::string_view trim(std::string_view text, std::string_view chars) noexcept
{
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

// `text` without the given characters at its start.
inline std::string_view trim_front(std::string_view text, std::string_view chars) noexcept
{
    const std::size_t first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Takes the first line off `text` and returns it without its line feed;
// `text` keeps the rest. Walks a text line by line:
//     while (!text.empty()) { std::string_view line = take_line(text); ... }
// A text ending in a line feed has no empty line after it.
inline std::string_view take_line(std::string_view &text) noexcept
{
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    return line;
}

// One character decoded from the front of a text; length 0 when the bytes
// there are not valid UTF-8.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};

// Overlong forms, UTF-16 surrogates and values past U+10FFFF are not valid:
// text read from files and devices is checked before it is shown as text.
inline Utf8Char decode_utf8(std::string_view text) noexcept
{
    if (text.empty())
        return {};
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};

    std::size_t length;
    char32_t code;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length)
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (byte(k) & 0x3F);
    }
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return {};
    return {code, length};
}

// C0 controls (tab and newline included), DEL and the C1 controls.
inline bool is_control_character(char32_t code) noexcept
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Whether `text` is valid UTF-8 free of control characters (C0 including
// tab, DEL, C1), so that it can be printed as one line of text.
inline bool is_printable_text(std::string_view text) noexcept
{
    while (!text.empty()) {
        const Utf8Char c = decode_utf8(text);
        if (c.length == 0 || is_control_character(c.code))
            return false;
        text.remove_prefix(c.length);
    }
    return true;
}

} // namespace zu::text
