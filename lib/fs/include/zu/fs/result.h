// SPDX-License-Identifier: MIT
#pragma once

// The one way a reader of either library says it failed: a value, or the
// errno of why there is none, ENOMEM for memory like any other. (Where else
// running out of memory may show: ARCHITECTURE.md, Running out of memory.)

#include <cerrno>
#include <optional>
#include <type_traits>
#include <utility>

namespace zu::fs {

// Why a Result holds no value: an errno value, never 0.
struct Error {
    int code;
};

// A typed read found a file whose text is not a value of its form (or longer
// than any). A read of a file never fails with it on sysfs or procfs.
inline constexpr int not_a_value = EBADMSG;

// What was read changed while it was read, every time it was taken (a disk's
// media, a mount table): the one failure that may pass for EAGAIN, which the
// C boundary makes of it. No errno (the kernel's end at 4095), so no failed
// call can give it: a read, a thread or a library that fails with EAGAIN
// itself has not seen a change.
inline constexpr int kept_changing = 4096;

// No such file (or a path through something that is not a directory).
inline bool is_absent(int error) noexcept
{
    return error == ENOENT || error == ENOTDIR;
}

// A failure that says nothing of the file itself (no descriptor or memory
// left, an I/O error), unlike a file not there or not a regular file this
// process may read: no other source may stand in for what it would have given.
bool is_read_failure(int error) noexcept;

// The value of a Result that has none to give: the work was done.
struct Done {};

template <typename T>
class [[nodiscard]] Result {
public:
    // Taken by reference: a value returned is moved into place once, not
    // first into a parameter.
    Result(T &&value) noexcept(std::is_nothrow_move_constructible_v<T>) : value_(std::move(value)) {}
    Result(const T &value) : value_(value) {}
    Result(Error error) noexcept : error_(error.code != 0 ? error.code : EIO) {}

    bool ok() const noexcept { return error_ == 0; }
    explicit operator bool() const noexcept { return ok(); }
    // 0 when there is a value.
    int error() const noexcept { return error_; }
    Error failure() const noexcept { return Error{error_}; }

    // Only when ok().
    T &operator*() &noexcept { return *value_; }
    const T &operator*() const &noexcept { return *value_; }
    T &&operator*() &&noexcept { return std::move(*value_); }
    T *operator->() noexcept { return &*value_; }
    const T *operator->() const noexcept { return &*value_; }

    template <typename U>
    T value_or(U &&fallback) const
    {
        return ok() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    std::optional<T> get() const { return ok() ? value_ : std::nullopt; }

private:
    std::optional<T> value_;
    int error_ = 0;
};

} // namespace zu::fs
