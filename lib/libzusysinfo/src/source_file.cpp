// SPDX-License-Identifier: MIT
#include "source_file.h"

#include <cerrno>

namespace zu::sysinfo {

SourceFile source_file(const zu::fs::ReadResult &result) noexcept
{
    switch (result.status) {
    case zu::fs::ReadResult::Status::Value:
        return SourceFile::Read;
    case zu::fs::ReadResult::Status::Absent:
        return SourceFile::Absent;
    case zu::fs::ReadResult::Status::Error:
        break;
    }
    switch (result.error) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case EINVAL: // not a regular file (a FIFO, a device node, a socket)
    case ELOOP:  // a loop of links leads to no file
    case ENXIO:  // a socket, or a device without its driver
    case ENODEV:
        return SourceFile::Unreadable;
    default:
        return SourceFile::Failed;
    }
}

} // namespace zu::sysinfo
