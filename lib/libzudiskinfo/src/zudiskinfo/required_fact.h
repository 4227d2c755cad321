// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>

#include "zu/fs/result.h"

namespace zu::zudiskinfo {

// A typed read of a fact a record cannot do without (the device number, the
// size, the sector size, whether the device is a partition): its value, or
// why there is no record. A file not there means the device went away while
// it was read (ENOENT); a value not of its form, EIO; any other failure, its
// errno. No guess ever stands in for such a fact.
template <typename T>
zu::fs::Result<T> required(zu::fs::Result<T> read)
{
    if (read || (!zu::fs::is_absent(read.error()) && read.error() != zu::fs::not_a_value))
        return read;
    return zu::fs::Error{zu::fs::is_absent(read.error()) ? ENOENT : EIO};
}

} // namespace zu::zudiskinfo
