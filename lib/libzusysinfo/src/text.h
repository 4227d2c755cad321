// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace zu::sysinfo {

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF) and free of control characters (C0 including tab,
// DEL, C1), so that it can be printed as one line of text.
bool is_printable_text(std::string_view text) noexcept;

// `text` without the given characters at either end.
std::string_view trim(std::string_view text, std::string_view chars) noexcept;

} // namespace zu::sysinfo
