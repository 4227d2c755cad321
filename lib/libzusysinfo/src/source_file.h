// SPDX-License-Identifier: MIT
#pragma once

#include "zu/fs/dir.h"

namespace zu::sysinfo {

// What a read of one of the files a value comes from tells about it.
//
// Only a file that is not there, or that is there but cannot be what the
// value is read from (a directory, a FIFO, a device, a file this user may not
// read), lets the next source stand in for it. Any other failure (no
// descriptor or memory left, an I/O error) says nothing about the file, so
// nothing may be taken in its place: the value is unknown.
enum class SourceFile {
    Read,       // `text` holds the file
    Absent,     // no such file (or a dangling link)
    Unreadable, // there, but not a regular file this process may read
    Failed,     // could not be read; what it holds is unknown
};

SourceFile source_file(const zu::fs::ReadResult &result) noexcept;

} // namespace zu::sysinfo
