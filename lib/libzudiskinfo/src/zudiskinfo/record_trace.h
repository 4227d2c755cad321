// SPDX-License-Identifier: MIT
#pragma once

// The debug trace of records (libzudiskinfo(3), ENVIRONMENT): for each
// field of a record, where it came from or why it is unknown, one line a
// field, "zudiskinfo: sda1: format=ext4 from udev ID_FS_TYPE". What won is
// the rules' word (DiskRecord::from); why a fact is missing, the
// gatherer's (DeviceFacts). Each line is written whole by one write(2),
// never through stdio, so that it neither mixes into a caller's buffered
// stream nor is torn by another thread's; every byte of a name or value
// that is not printable ASCII, and the backslash, is written \xHH.

#include <string_view>

#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

class RecordTrace {
public:
    // Lines go to `fd`, borrowed.
    explicit constexpr RecordTrace(int fd) noexcept : fd_(fd) {}

    // The sixteen fields of `record`, made of `facts`.
    void record(const DeviceFacts &facts, const DiskRecord &record) const noexcept;
    // The media or device number of `name` changed while its facts were
    // read: they are read again, take `take` of `takes`.
    void taken_again(std::string_view name, int take, int takes) const noexcept;
    // `name` (as asked) has no record, for `error` (an errno, or
    // zu::fs::kept_changing).
    void no_record(std::string_view name, int error) const noexcept;

private:
    int fd_;
};

} // namespace zu::zudiskinfo
