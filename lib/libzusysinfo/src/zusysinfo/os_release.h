// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

#include "zu/fs/buffer.h"
#include "zu/fs/dir.h"

namespace zu::zusysinfo {

// The assignments of an os-release file, decoded, in one block from
// allocate_buffer() (zu/fs/buffer.h): looking a value up takes no memory.
// A key is set only with a non-empty value.
class OsRelease {
public:
    // No assignments: every key unset.
    OsRelease() noexcept = default;

    // The value of `key`; empty when it is not set.
    std::string_view value(std::string_view key) const noexcept;

    // visit(key, value) for each key set, once, in the order of the file.
    template <typename Visit>
    void for_each(Visit visit) const
    {
        for (Entry entry = first(); entry.next; entry = following(entry)) {
            if (!entry.value.empty() && value(entry.key).data() == entry.value.data())
                visit(entry.key, entry.value);
        }
    }

private:
    friend zu::fs::Result<OsRelease> parse_os_release(std::string_view text) noexcept;

    // Each assignment as it came, later ones after earlier ones, "KEY\0value\0":
    // the last of a key is its value, an empty one unsets it.
    struct Entry {
        std::string_view key, value;
        const char *next = nullptr; // null past the last
    };
    Entry first() const noexcept { return at(data_.get()); }
    Entry following(const Entry &entry) const noexcept { return at(entry.next); }
    Entry at(const char *p) const noexcept
    {
        if (!p || p == data_.get() + size_)
            return {};
        const std::string_view key(p);
        const std::string_view value(p + key.size() + 1);
        return {key, value, value.data() + value.size() + 1};
    }

    zu::fs::Buffer data_;
    std::size_t size_ = 0;
};

// An os-release file is small; one larger than this is not read.
inline constexpr std::size_t os_release_cap = 64 * 1024;

// Parses os-release text by the freedesktop rules, without ever running it
// as shell:
// - a UTF-8 byte order mark at the start is skipped, a CR before each line
//   feed is dropped, blank lines and '#' comments are skipped;
// - each other line is KEY=value; a line without a valid key is skipped;
// - "double quotes" take \" \\ \$ \` as escapes, 'single quotes' are
//   literal, and a quote left open ends at its line; after a closing quote
//   only blanks or a '#' comment may follow, or the line is skipped;
// - an unquoted value keeps its inner blanks and loses its outer ones;
// - the last assignment of a key wins, and an empty value unsets the key;
// - a value that is not printable UTF-8 text (invalid bytes, control
//   characters) is dropped on its own, as if its line were not there.
// ENOMEM when the memory for what it holds cannot be had.
zu::fs::Result<OsRelease> parse_os_release(std::string_view text) noexcept;

// The os-release of the system below `root`: etc/os-release, or, when that
// is not there or is not a regular file this process may read (a directory,
// a FIFO, no permission), usr/lib/os-release; one file, never both merged.
// Empty when the system has none (neither file there). The errno of the read
// when what it holds is unknown: a file there that could not be read whole
// (no descriptor or memory left, an I/O error; EFBIG: larger than
// os_release_cap), or a usr/lib file that cannot be read.
zu::fs::Result<OsRelease> read_os_release(const zu::fs::Dir &root) noexcept;

} // namespace zu::zusysinfo
