// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>

#include "zu/fs/dir.h"

namespace zu::diskinfo {

// A fact that a record cannot do without (the device number, the size, the
// sector size, whether the device is a partition, its mounts) could not be
// read. Thrown by the readers of such facts and caught by describe(), which
// then gives no record and this errno: no guess ever stands in for one.
struct FactUnavailable {
    int error; // ENOENT: the device is gone; EIO: a value the kernel never writes
};

[[noreturn]] inline void fact_unavailable(int error)
{
    throw FactUnavailable{error != 0 ? error : EIO};
}

// A lookup that found nothing because of a fault (no descriptor or memory
// left, an I/O error), not because nothing is there: what it would have
// found is unknown, so the record ends here.
inline void end_on_fault(int error)
{
    if (zu::fs::ReadResult::is_read_failure(error))
        fact_unavailable(error);
}

// The value of a typed read of such a fact. A file not there means the
// device went away while it was read (ENOENT); a value not of its form, EIO;
// any other failure, its errno.
template <typename T>
T required(const zu::fs::ValueRead<T> &read)
{
    using Status = typename zu::fs::ValueRead<T>::Status;
    switch (read.status) {
    case Status::Value:
        return read.value;
    case Status::Absent:
        fact_unavailable(ENOENT);
    case Status::Malformed:
        fact_unavailable(EIO);
    case Status::Error:
        break;
    }
    fact_unavailable(read.error);
}

} // namespace zu::diskinfo
