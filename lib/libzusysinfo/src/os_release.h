// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "zu/fs/dir.h"

namespace zu::sysinfo {

// The assignments of an os-release file. A key is present only with a
// non-empty value.
using OsRelease = std::map<std::string, std::string, std::less<>>;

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
OsRelease parse_os_release(std::string_view text);

// The os-release of the system below `root`: etc/os-release, or, when that
// is not there or is not a regular file this process may read (a directory,
// a FIFO, no permission), usr/lib/os-release; one file, never both merged.
// Empty when the system has none (neither file there). The errno of the read
// when what it holds is unknown: a file there that could not be read whole
// (no descriptor or memory left, an I/O error; EFBIG: larger than
// os_release_cap), or a usr/lib file that cannot be read.
zu::fs::Result<OsRelease> read_os_release(const zu::fs::Dir &root);

} // namespace zu::sysinfo
