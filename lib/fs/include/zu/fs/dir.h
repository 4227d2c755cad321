// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/fs/unique_fd.h"

namespace zu::fs {

// What a bounded read found: the file's text, no such file, or another
// failure (a permission, a FIFO or directory where a file was expected, an
// I/O error). `error` holds the errno of an Absent or Error result.
struct ReadResult {
    enum class Status { Value, Absent, Error };

    Status status = Status::Absent;
    int error = 0;
    bool truncated = false; // the file held more than the cap
    std::string text;

    bool ok() const noexcept { return status == Status::Value; }

    // A failure that says nothing of the file itself (no descriptor or
    // memory left, an I/O error), unlike a file not there or not a regular
    // file this process may read: no other source may stand in for it.
    bool failed() const noexcept { return status == Status::Error && is_read_failure(error); }

    static bool is_read_failure(int error) noexcept;
};

// What a typed read found: the value; no such file; a file whose text is
// not such a value (or longer than any); or another failure. `error` holds
// the errno of an Absent or Error result.
template <typename T>
struct ValueRead {
    enum class Status { Value, Absent, Malformed, Error };

    Status status = Status::Absent;
    int error = 0;
    T value{};

    bool ok() const noexcept { return status == Status::Value; }
    std::optional<T> get() const { return ok() ? std::optional<T>(value) : std::nullopt; }
};

// A directory through which files are reached: every path handed to it is
// taken relative to it (a leading '/' is dropped), so the same code reads the
// live system with the root "/" and a fixture tree in tests.
//
// Files are opened O_RDONLY|O_CLOEXEC|O_NONBLOCK|O_NOCTTY, only once a stat
// of the path found a regular file, and read only when what was opened is
// one: a FIFO cannot block a read, a device node is neither opened nor read
// by accident, and a terminal never becomes the controlling one.
//
// A Dir on sysfs (told by one fstatfs when it is opened) reads its files in
// fewer calls: opened so that the path cannot leave that file system, a file
// is a kernel attribute (sysfs holds no FIFOs or device nodes) and needs no
// fstat, a short read is its end, and a listing ends once the kernel left
// room for another entry. Elsewhere, and for a path that crosses into another
// mount, every check is made.
class Dir {
public:
    // Opens `path` as the root of all later lookups; nullopt with errno set.
    static std::optional<Dir> open(const std::string &path);

    // A directory below this one, opened O_PATH; nullopt with errno set.
    std::optional<Dir> subdir(std::string_view rel) const;

    // Reads at most `cap` bytes of a regular file.
    ReadResult read_file(std::string_view rel, std::size_t cap) const;

    // A sysfs-style attribute: read_file() with one trailing newline removed.
    ReadResult read_attribute(std::string_view rel, std::size_t cap = 4096) const;

    // The whole lines of a file read up to `cap` bytes: a longer file is cut
    // after its last complete line (and `truncated` set).
    ReadResult read_lines(std::string_view rel, std::size_t cap) const;

    // An attribute holding one value, its whole text (one trailing newline
    // removed) parsed strictly: a decimal number, a device number as the
    // kernel writes it ("8:17"), or a flag "0" / "1".
    ValueRead<uint64_t> read_u64(std::string_view rel) const;
    ValueRead<uint32_t> read_u32(std::string_view rel) const;
    ValueRead<dev_t> read_devnum(std::string_view rel) const;
    ValueRead<bool> read_flag(std::string_view rel) const;

    // Whether a directory entry of any type exists at `rel` (no link followed
    // for the last component).
    bool exists(std::string_view rel) const;

    // stat(2) of `rel`, following links when `follow` is set; nullopt with
    // errno set.
    std::optional<struct stat> stat(std::string_view rel, bool follow = true) const;

    // The target of a symbolic link; nullopt with errno set (EINVAL: not a
    // link).
    std::optional<std::string> read_link(std::string_view rel) const;

    // Names of the entries of a directory, without "." and "..", in the
    // order the file system gives them; nullopt, with errno set, when it
    // cannot be listed.
    std::optional<std::vector<std::string>> list(std::string_view rel = {}) const;

    int fd() const noexcept { return fd_.get(); }

    // Whether the directory is on sysfs.
    bool on_sysfs() const noexcept { return sysfs_; }

private:
    explicit Dir(UniqueFd fd) noexcept;

    // `rel` opened with `flags`; `*sysfs_file` tells whether it is known to
    // lie on this Dir's sysfs.
    UniqueFd open_below(const char *rel, int flags, bool *sysfs_file) const;

    UniqueFd fd_;
    bool sysfs_ = false;
};

// "/a/b" and "a/b" both name a/b below a Dir; "" and "/" name the Dir itself.
std::string relative_path(std::string_view path);

} // namespace zu::fs
