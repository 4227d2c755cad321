// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zu/fs/names.h"
#include "zu/fs/read_text.h"
#include "zu/fs/result.h"
#include "zu/fs/unique_fd.h"

namespace zu::fs {

// A directory through which files are reached: every path handed to it is
// taken relative to it (a leading '/' is dropped), so the same code reads the
// live system with the root "/" and a fixture tree in tests.
//
// Files are opened O_RDONLY|O_CLOEXEC|O_NONBLOCK|O_NOCTTY, only once a stat
// of the path found a regular file, and read only when what was opened is
// one: a FIFO cannot block a read, a device node is neither opened nor read
// by accident, and a terminal never becomes the controlling one.
//
// A Dir on sysfs (told by one fstatfs, made at the first open below it) reads its files in
// fewer calls: opened so that the path cannot leave that file system, a file
// is a kernel attribute (sysfs holds no FIFOs or device nodes) and needs no
// fstat, and a short read is its end. Elsewhere, and for a path that crosses
// into another mount, every check is made. A listing, anywhere, ends only
// where getdents64 says so: a signal pending cuts a batch short.
class Dir {
public:
    // Every call below fails with the errno of what failed: ENOENT (or
    // ENOTDIR) when the path is not there, EISDIR or EINVAL when it is not a
    // regular file where one is read, ENAMETOOLONG for a path longer than
    // any, ENOMEM when memory ran out, and so on.

    Dir(Dir &&other) noexcept;
    Dir &operator=(Dir &&other) noexcept;

    // Opens `path` as the root of all later lookups.
    static Result<Dir> open(const char *path) noexcept;
    static Result<Dir> open(const std::string &path) noexcept { return open(path.c_str()); }

    // A directory below this one, opened O_PATH.
    Result<Dir> subdir(std::string_view rel) const noexcept;

    // Reads at most `cap` bytes of a regular file.
    Result<ReadText> read_file(std::string_view rel, std::size_t cap) const noexcept;

    // A regular file opened for reading with the checks read_file() makes,
    // for a caller that keeps the descriptor.
    Result<UniqueFd> open_file(std::string_view rel) const noexcept;

    // A sysfs-style attribute: read_file() with one trailing newline removed.
    Result<ReadText> read_attribute(std::string_view rel, std::size_t cap = 4096) const noexcept;

    // An attribute holding one value, its whole text (one trailing newline
    // removed) parsed strictly: a decimal number, a device number as the
    // kernel writes it ("8:17"), or a flag "0" / "1". A file whose text is
    // not such a value fails with not_a_value (result.h).
    Result<uint64_t> read_u64(std::string_view rel) const noexcept;
    Result<uint32_t> read_u32(std::string_view rel) const noexcept;
    Result<dev_t> read_devnum(std::string_view rel) const noexcept;
    Result<bool> read_flag(std::string_view rel) const noexcept;

    // Whether a directory entry of any type exists at `rel` (no link followed
    // for the last component).
    bool exists(std::string_view rel) const noexcept;

    // stat(2) of `rel`, following links when `follow` is set.
    Result<struct stat> stat(std::string_view rel, bool follow = true) const noexcept;

    // The target of a symbolic link (EINVAL: not a link).
    Result<ReadText> read_link(std::string_view rel) const noexcept;

    // Names of the entries of a directory, without "." and "..", in the
    // order the file system gives them.
    Result<Names> list(std::string_view rel = {}) const noexcept;

    // Whether a directory holds any entry besides "." and "..", read without
    // collecting names.
    Result<bool> has_entries(std::string_view rel) const noexcept;

    int fd() const noexcept { return fd_.get(); }

private:
    explicit Dir(UniqueFd fd) noexcept;

    // `rel` opened with `flags`; `*sysfs_file` tells whether it is known to
    // lie on this Dir's sysfs.
    Result<UniqueFd> open_below(const char *rel, int flags, bool *sysfs_file) const noexcept;
    // open_below() for reading, then checked to be a regular file unless it
    // is known to be a sysfs attribute.
    Result<UniqueFd> open_regular(const char *rel, bool *sysfs_file) const noexcept;

    // Reads a regular file into `buffer`, at most `size` bytes; how many.
    Result<std::size_t> read_into(std::string_view rel, char *buffer, std::size_t size) const noexcept;

    template <typename T, typename Parse>
    Result<T> read_value(std::string_view rel, Parse parse) const noexcept;

    // Whether this Dir is on sysfs, told at the first open below it: a Dir
    // only stat'ed or read links through (the root) never asks. A race of two
    // threads' first opens tells the same answer twice.
    bool on_sysfs() const noexcept;

    UniqueFd fd_;
    enum : signed char { unknown = -1, elsewhere = 0, sysfs = 1 };
    mutable std::atomic<signed char> sysfs_{unknown};
};

// "/a/b" and "a/b" both name a/b below a Dir; "" and "/" name the Dir itself.
std::string relative_path(std::string_view path);

} // namespace zu::fs
