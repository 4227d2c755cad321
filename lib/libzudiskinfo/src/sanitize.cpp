/*
 * Turns raw device bytes into valid UTF-8 text of at most cap bytes, taking one sequence per pass.
 * Runs of blanks shrink to one space and vanish at both ends. Control characters, and bytes that
 * start no valid sequence, become '?'.
 */
#include "zu/diskinfo/sanitize.h"

#include <cstdint>

namespace zu::diskinfo {

namespace {

// Length of the valid UTF-8 sequence at the front of `s`, 0 if it is not one
// (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t utf8_sequence(std::string_view s, uint32_t &code) noexcept
{
    auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads the first byte unchecked, so s must not be empty; the caller's loop condition ensures
    // that.
    unsigned char lead = byte(0);
    std::size_t len;
    uint32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        len = 2, min = 0x80, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        len = 3, min = 0x800, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        len = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return len;
}

bool is_blank(uint32_t code) noexcept { return code == ' ' || code == '\t' || code == '\n' || code == '\r'; }

bool is_control(uint32_t code) noexcept { return code < 0x20 || (code >= 0x7f && code < 0xa0); }

} // namespace

std::optional<std::string> sanitize_device_string(std::string_view raw, std::size_t cap)
{
    std::string out;
    out.reserve(raw.size() < cap ? raw.size() : cap);
    bool pending_blank = false;
    while (!raw.empty()) {
        uint32_t code = 0;
        std::size_t len = utf8_sequence(raw, code);
        std::string_view piece = raw.substr(0, len ? len : 1);
        raw.remove_prefix(piece.size());

        if (len && is_blank(code)) {
            pending_blank = !out.empty(); // leading blanks vanish
            continue;
        }
        std::size_t need = piece.size() + (pending_blank ? 1 : 0);
        // One '?' replaces the whole piece: U+0085 is two bytes in, one out.
        if (!len || is_control(code))
            need = 1 + (pending_blank ? 1 : 0);
        // The held space and its character fit together or not at all, so a cut never leaves a
        // trailing space or half a sequence.
        if (out.size() + need > cap)
            break;
        if (pending_blank)
            out += ' ';
        pending_blank = false;
        if (!len || is_control(code))
            out += '?';
        else
            out.append(piece);
    }
    // Also reached when the first character alone exceeds cap.
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace zu::diskinfo
