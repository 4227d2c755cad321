// SPDX-License-Identifier: MIT
#pragma once

// ZUDISKINFO_DEBUG, the library's one variable (libzudiskinfo(3),
// ENVIRONMENT), as LIBBLKID_DEBUG and LSBLK_DEBUG are util-linux's: a list
// of words, separated by commas, naming what to trace on standard error.
// "record" (or "all") traces each record's fields (record_trace.h); "help"
// lists the words. A word it does not know is ignored and named, once.
// Unset, empty or ignored (secure_getenv(3): a set-user-ID program), the
// library writes nothing.

#include <atomic>
#include <string_view>

namespace zu::zudiskinfo {

inline constexpr char debug_variable[] = "ZUDISKINFO_DEBUG";

struct DebugWords {
    bool records = false;
};

// What `value` asks for; a word not known, and "help", are answered on
// `fd` (one write(2) a line), or not at all where `fd` is negative.
DebugWords parse_debug_words(std::string_view value, int fd) noexcept;

// What the variable asked for, once read: 0 while not read yet, else 1 and
// the trace's bit. An atomic made at load, not a function's static: a
// child forked while a thread was inside the initialisation of a static
// would wait for that thread, which does not run in it, for ever.
inline std::atomic<unsigned char> debug_state{0};
inline constexpr unsigned char debug_read = 1, debug_records = 2;

// The variable read, its answers written on standard error by the thread
// whose reading was the first kept; what it asks for.
DebugWords read_debug_variable() noexcept;

// The process's: read_debug_variable() at the first call that asks. A
// child made by fork() keeps its parent's, or reads it for itself if its
// parent had not yet. Inline, so that a call asking after the first costs
// one load and no more.
inline DebugWords debug_words() noexcept
{
    const unsigned char state = debug_state.load(std::memory_order_acquire);
    if (state == 0)
        return read_debug_variable();
    return DebugWords{(state & debug_records) != 0};
}

} // namespace zu::zudiskinfo
