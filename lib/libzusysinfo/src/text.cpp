// SPDX-License-Identifier: MIT
#include "text.h"

#include "zu/text.h"

namespace zu::sysinfo {

bool is_printable_text(std::string_view text) noexcept
{
    while (!text.empty()) {
        const zu::text::Utf8Char c = zu::text::decode_utf8(text);
        // A length of 0 means the bytes did not decode; going on would loop forever, as
        // remove_prefix(0) shortens nothing.
        if (c.length == 0 || zu::text::is_control_character(c.code))
            return false;
        text.remove_prefix(c.length);
    }
    return true;
}

std::string_view trim(std::string_view text, std::string_view chars) noexcept
{
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    // Never npos here, as a character to keep was found above: " ab " gives first 1, last 2,
    // length 2.
    const std::size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

} // namespace zu::sysinfo
