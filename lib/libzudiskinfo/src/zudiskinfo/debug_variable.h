// SPDX-License-Identifier: MIT
#pragma once

// ZUDISKINFO_DEBUG, the library's one variable (libzudiskinfo(3),
// ENVIRONMENT), as LIBBLKID_DEBUG and LSBLK_DEBUG are util-linux's: a list
// of words, separated by commas, naming what to trace on standard error.
// "record" (or "all") traces each record's fields (record_trace.h); "help"
// lists the words. A word it does not know is ignored and named, once.
// Unset, empty or ignored (secure_getenv(3): a set-user-ID program), the
// library writes nothing.

#include <string_view>

namespace zu::zudiskinfo {

inline constexpr char debug_variable[] = "ZUDISKINFO_DEBUG";

struct DebugWords {
    bool records = false;
};

// What `value` asks for; a word not known, and "help", are answered on
// `fd` (one write(2) a line).
DebugWords parse_debug_words(std::string_view value, int fd) noexcept;

// The variable read, and answered on standard error.
DebugWords read_debug_variable() noexcept;

// The process's: read_debug_variable() at the first call that asks. A
// child made by fork() keeps its parent's. Inline, so that a call asking
// after the first costs a test of the initialisation guard and no more.
inline const DebugWords &debug_words() noexcept
{
    static const DebugWords words = read_debug_variable();
    return words;
}

} // namespace zu::zudiskinfo
