// SPDX-License-Identifier: MIT
#include "zu/disksources/device_read.h"

#include <unistd.h>

#include <cerrno>

namespace zu::disksources {

// Reads exactly `size` bytes at `offset` or fails, going on after short reads and leaving the
// descriptor's file offset alone.
bool read_at(int fd, char *buffer, uint64_t size, uint64_t offset) noexcept
{
    uint64_t have = 0;
    while (have < size) {
        const ssize_t n = ::pread(fd, buffer + have, size - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file before `size` bytes; `buffer` may be partly filled.
        if (n <= 0)
            return false;
        have += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace zu::disksources
