#include "text.h"

#include <cstdint>

namespace zu::sysinfo {

namespace {

// The code point of the UTF-8 sequence starting at text[i] and its length;
// length 0 when the sequence is invalid.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

Decoded decode_utf8(std::string_view text, std::size_t i) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};

    std::size_t length;
    char32_t cp;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() - i < length)
        return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {0, 0};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past Unicode's range are
    // not characters.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return {0, 0};
    return {cp, length};
}

bool is_control(char32_t cp) noexcept
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

bool is_printable_text(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        Decoded d = decode_utf8(text, i);
        if (d.length == 0 || is_control(d.code_point))
            return false;
        i += d.length;
    }
    return true;
}

std::string_view trim(std::string_view text, std::string_view chars) noexcept
{
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

} // namespace zu::sysinfo
