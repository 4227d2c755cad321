// SPDX-License-Identifier: MIT
#include "zudiskinfo/debug_variable.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zu::zudiskinfo {

namespace {

// A line of at most a few hundred bytes, the word it names cut to fit.
void say(int fd, std::string_view first, std::string_view word, std::string_view last) noexcept
{
    if (fd < 0)
        return; // parsed in silence
    char line[256];
    std::size_t size = 0;
    const auto add = [&](std::string_view text) {
        const std::size_t n = std::min(text.size(), sizeof line - 1 - size);
        std::memcpy(line + size, text.data(), n);
        size += n;
    };
    add(first);
    // The word as given, its bytes that are no printable ASCII made '?'.
    for (char c : word.substr(0, 64))
        add(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f ? std::string_view(&c, 1) : "?");
    add(last);
    line[size++] = '\n';
    const int saved_errno = errno;
    [[maybe_unused]] const ssize_t written = ::write(fd, line, size); // nothing to do if it fails
    errno = saved_errno;
}

constexpr std::string_view known = "record (each record's fields and where each came from), all, help";

} // namespace

DebugWords parse_debug_words(std::string_view value, int fd) noexcept
{
    DebugWords words;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view word = value.substr(0, comma);
        value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
        if (word == "all" || word == "record")
            words.records = true;
        else if (word == "help")
            say(fd, "zudiskinfo: ZUDISKINFO_DEBUG takes words separated by commas: ", "", known);
        else if (!word.empty())
            say(fd, "zudiskinfo: ZUDISKINFO_DEBUG: \"", word,
                "\" is no word it knows, ignored (ZUDISKINFO_DEBUG=help lists them)");
    }
    return words;
}

DebugWords read_debug_variable() noexcept
{
    // Threads may read it at once: each parses it in silence, and only the
    // one whose answer is kept writes what it says of the words.
    const char *value = ::secure_getenv(debug_variable);
    const DebugWords words = value ? parse_debug_words(value, -1) : DebugWords{};
    unsigned char state = 0;
    const unsigned char read = debug_read | (words.records ? debug_records : 0);
    if (!debug_state.compare_exchange_strong(state, read, std::memory_order_acq_rel))
        return DebugWords{(state & debug_records) != 0};
    if (value)
        (void)parse_debug_words(value, STDERR_FILENO);
    return words;
}

} // namespace zu::zudiskinfo
