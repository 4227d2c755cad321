// SPDX-License-Identifier: MIT
#include "zudiskinfo/device_string.h"

#include "zu/text.h"

namespace zu::zudiskinfo {

namespace {

// Cleans raw device text in one pass over its UTF-8 characters: blank runs shrink to one space,
// outer blanks go, and undecodable bytes or control characters become '?'.
bool is_blank(char32_t code) noexcept
{
    return code == ' ' || code == '\t' || code == '\n' || code == '\r';
}

} // namespace

std::optional<std::string> sanitize_device_string(std::string_view raw, std::size_t cap)
{
    std::string out;
    out.reserve(raw.size() < cap ? raw.size() : cap);
    bool pending_blank = false;
    while (!raw.empty()) {
        const zu::text::Utf8Char c = zu::text::decode_utf8(raw);
        const char32_t code = c.code;
        const std::size_t len = c.length;
        // Length 0 means undecodable; taking one byte keeps the loop advancing.
        std::string_view piece = raw.substr(0, len ? len : 1);
        raw.remove_prefix(piece.size());

        if (len && is_blank(code)) {
            pending_blank = !out.empty(); // leading blanks vanish
            continue;
        }
        std::size_t need = piece.size() + (pending_blank ? 1 : 0);
        if (!len || zu::text::is_control_character(code))
            need = 1 + (pending_blank ? 1 : 0);
        // The cap counts bytes and never splits a character. With cap 4, "ab  cd" gives "ab c": c
        // needs 2 with its space, then d would make 5.
        if (out.size() + need > cap)
            break;
        if (pending_blank)
            out += ' ';
        pending_blank = false;
        if (!len || zu::text::is_control_character(code))
            out += '?';
        else
            out.append(piece);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace zu::zudiskinfo
