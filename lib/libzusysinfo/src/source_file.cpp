// SPDX-License-Identifier: MIT
#include "source_file.h"

namespace zu::sysinfo {

// Value and Absent map straight across; Error covers both an unsuitable file and a read that
// failed, so its error code picks between Unreadable and Failed.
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
    return zu::fs::ReadResult::is_read_failure(result.error) ? SourceFile::Failed : SourceFile::Unreadable;
}

} // namespace zu::sysinfo
