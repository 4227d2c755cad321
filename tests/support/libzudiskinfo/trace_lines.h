// SPDX-License-Identifier: MIT
#pragma once

// What the library writes to a descriptor (its debug trace), caught in a
// memory file and read back as lines.

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "zudiskinfo/record_trace.h"

namespace zu::test {

// The lines (without their line feeds) that `write` writes to the
// descriptor it is handed, in order.
template <typename Write>
std::vector<std::string> fd_lines(Write &&write)
{
    const int fd = ::memfd_create("trace", MFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("memfd_create failed");
    write(fd);
    std::string text;
    char buffer[4096];
    ssize_t got;
    ::lseek(fd, 0, SEEK_SET);
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            throw std::runtime_error("a line without its line feed: " + text.substr(at));
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The lines a RecordTrace handed to `write` writes.
template <typename Write>
std::vector<std::string> trace_lines(Write &&write)
{
    return fd_lines([&](int fd) { write(zu::zudiskinfo::RecordTrace(fd)); });
}

} // namespace zu::test
