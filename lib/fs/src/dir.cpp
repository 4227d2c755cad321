// SPDX-License-Identifier: MIT
#include "zu/fs/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "zu/fs/devnum.h"
#include "zu/fs/strict_number.h"

namespace zu::fs {

namespace {

bool is_sysfs(int fd) noexcept
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == SYSFS_MAGIC;
}

// Taken when the program or library is loaded, before any thread can read:
// a function's static would leave a child forked while a thread made it
// waiting for ever on its guard.
const std::size_t page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Kernels before 5.6 (and some sandboxes) have no openat2; then every open
// takes the general path.
std::atomic<bool> openat2_missing{false};

// openat(2) that fails with EXDEV rather than cross a mount point, ".." and
// symbolic links included; ENOSYS when the kernel cannot.
Result<UniqueFd> open_same_fs(int dirfd, const char *path, int flags) noexcept
{
    if (openat2_missing.load(std::memory_order_relaxed))
        return Error{ENOSYS};
    struct open_how how {};
    how.flags = static_cast<decltype(how.flags)>(flags);
    how.resolve = RESOLVE_NO_XDEV;
    UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof how)));
    if (fd)
        return fd;
    if (errno == ENOSYS || errno == EPERM) {
        openat2_missing.store(true, std::memory_order_relaxed);
        return Error{ENOSYS};
    }
    return Error{errno};
}

// What a call that returned `fd` gives: the descriptor, or the errno it set.
Result<UniqueFd> opened(int fd) noexcept
{
    if (fd < 0)
        return Error{errno};
    return UniqueFd(fd);
}

// A read-like call made again for as long as a signal interrupts it.
template <typename Call>
[[gnu::always_inline]] inline ssize_t again_on_eintr(Call call) noexcept
{
    ssize_t n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

Buffer allocate(std::size_t size) noexcept
{
    return Buffer(allocate_buffer(size));
}

// The one rule for a path below a Dir: leading '/' dropped, nothing left
// naming the Dir itself.
std::string_view below_dir(std::string_view path) noexcept
{
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return path.empty() ? std::string_view(".") : path;
}

// below_dir() as a NUL-terminated string for one system call, held in
// place: no allocation for each file a call reads. A path the kernel would
// refuse as too long (PATH_MAX with its NUL) fails here the same way.
class RelativePath {
public:
    explicit RelativePath(std::string_view path) noexcept
    {
        path = below_dir(path);
        if (path.size() < sizeof text_) {
            std::memcpy(text_, path.data(), path.size());
            text_[path.size()] = '\0';
            fits_ = true;
        }
    }
    RelativePath(const RelativePath &) = delete;
    RelativePath &operator=(const RelativePath &) = delete;

    // False for a path too long to name a file (ENAMETOOLONG).
    explicit operator bool() const noexcept { return fits_; }
    const char *c_str() const noexcept { return text_; }

private:
    char text_[PATH_MAX];
    bool fits_ = false;
};

} // namespace

Dir::Dir(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

Dir::Dir(Dir &&other) noexcept : fd_(std::move(other.fd_)), sysfs_(other.sysfs_.load(std::memory_order_relaxed)) {}

Dir &Dir::operator=(Dir &&other) noexcept
{
    fd_ = std::move(other.fd_);
    sysfs_.store(other.sysfs_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

bool Dir::on_sysfs() const noexcept
{
    signed char known = sysfs_.load(std::memory_order_relaxed);
    if (known == unknown) {
        known = is_sysfs(fd_.get()) ? sysfs : elsewhere;
        sysfs_.store(known, std::memory_order_relaxed);
    }
    return known == sysfs;
}

Result<UniqueFd> Dir::open_below(const char *rel, int flags, bool *sysfs_file) const noexcept
{
    *sysfs_file = false;
    if (on_sysfs()) {
        Result<UniqueFd> fd = open_same_fs(fd_.get(), rel, flags);
        if (fd) {
            *sysfs_file = true;
            return fd;
        }
        if (fd.error() != EXDEV && fd.error() != ENOSYS)
            return fd;
    }
    // A file is opened only once it is known to be regular: opening a device
    // node can act by itself (a terminal, a tape, a watchdog), whatever is
    // read from it after. read_file() checks again what it opened.
    if ((flags & O_DIRECTORY) == 0) {
        struct stat st {};
        if (::fstatat(fd_.get(), rel, &st, 0) != 0)
            return Error{errno};
        if (!S_ISREG(st.st_mode))
            return Error{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
    }
    return opened(::openat(fd_.get(), rel, flags));
}

bool is_read_failure(int error) noexcept
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EISDIR:
    case EINVAL: // not a regular file (a FIFO, a device node, a socket)
    case ELOOP:  // a loop of links leads to no file
    case ENXIO:  // a socket, or a device without its driver
    case ENODEV:
        return false;
    default:
        return true;
    }
}

std::string relative_path(std::string_view path)
{
    return std::string(below_dir(path));
}

Result<Dir> Dir::open(const char *path) noexcept
{
    Result<UniqueFd> fd = opened(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fd.failure();
    return Dir(std::move(*fd));
}

Result<Dir> Dir::subdir(std::string_view rel) const noexcept
{
    const RelativePath path(rel);
    if (!path)
        return Error{ENAMETOOLONG};
    Result<UniqueFd> fd = opened(::openat(fd_.get(), path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fd.failure();
    return Dir(std::move(*fd));
}

// Inlined into each reader, so that the fortified read(2) knows the size of
// the buffer it fills.
Result<UniqueFd> Dir::open_regular(const char *rel, bool *sysfs_file) const noexcept
{
    // O_NOCTTY: a terminal that slipped past the checks (swapped in between)
    // never becomes the caller's controlling terminal.
    Result<UniqueFd> fd = open_below(rel, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, sysfs_file);
    if (!fd || *sysfs_file)
        return fd;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0)
        return Error{errno};
    if (!S_ISREG(st.st_mode))
        return Error{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
    return fd;
}

Result<UniqueFd> Dir::open_file(std::string_view rel) const noexcept
{
    const RelativePath path(rel);
    if (!path)
        return Error{ENAMETOOLONG};
    bool sysfs_file = false;
    return open_regular(path.c_str(), &sysfs_file);
}

[[gnu::always_inline]] inline Result<std::size_t> Dir::read_into(std::string_view rel, char *buffer,
                                                                 std::size_t size) const noexcept
{
    const RelativePath path(rel);
    if (!path)
        return Error{ENAMETOOLONG};
    bool sysfs_file = false;
    Result<UniqueFd> opened = open_regular(path.c_str(), &sysfs_file);
    if (!opened)
        return opened.failure();
    const UniqueFd fd = std::move(*opened);
    // kernfs hands a text attribute over whole and a binary one a page at a
    // time, so on sysfs a read shorter than asked and than a page is the end.
    const std::size_t page = page_size;
    std::size_t have = 0;
    while (have < size) {
        // Inlined, as read_into() is, for the fortified read(2).
        const ssize_t n =
            again_on_eintr([&]() __attribute__((always_inline)) { return ::read(fd.get(), buffer + have, size - have); });
        if (n < 0)
            return Error{errno};
        if (n == 0)
            break;
        const auto got = static_cast<std::size_t>(n);
        const bool short_read = got < size - have && got < page;
        have += got;
        if (sysfs_file && short_read)
            break;
    }
    return have;
}

Result<ReadText> Dir::read_file(std::string_view rel, std::size_t cap) const noexcept
{
    // One byte past the cap tells a file of exactly `cap` bytes from a longer
    // one. The buffer is not zeroed first: only what was read is kept.
    Buffer buffer = allocate(cap + 1);
    if (!buffer)
        return Error{ENOMEM};
    Result<std::size_t> have = read_into(rel, buffer.get(), cap + 1);
    if (!have)
        return have.failure();
    const bool truncated = *have > cap;
    return ReadText(buffer.release(), truncated ? cap : *have, truncated);
}

Result<ReadText> Dir::read_attribute(std::string_view rel, std::size_t cap) const noexcept
{
    Result<ReadText> result = read_file(rel, cap);
    if (result && !result->empty() && result->view().back() == '\n')
        result->shorten(result->size() - 1);
    return result;
}

namespace {

// Longer than any number or device number an attribute holds.
constexpr std::size_t value_cap = 64;

} // namespace

template <typename T, typename Parse>
Result<T> Dir::read_value(std::string_view rel, Parse parse) const noexcept
{
    // Short enough to read on the stack: a typed read allocates nothing.
    char buffer[value_cap + 1];
    Result<std::size_t> have = read_into(rel, buffer, sizeof buffer);
    if (!have)
        return have.failure();
    if (*have > value_cap)
        return Error{not_a_value};
    std::string_view text(buffer, *have);
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::optional<T> value = parse(text);
    if (!value)
        return Error{not_a_value};
    return *value;
}

Result<uint64_t> Dir::read_u64(std::string_view rel) const noexcept
{
    return read_value<uint64_t>(rel, [](std::string_view text) { return parse_u64(text); });
}

Result<uint32_t> Dir::read_u32(std::string_view rel) const noexcept
{
    return read_value<uint32_t>(rel, [](std::string_view text) { return parse_u32(text); });
}

Result<dev_t> Dir::read_devnum(std::string_view rel) const noexcept
{
    return read_value<dev_t>(rel, [](std::string_view text) { return parse_devnum(text); });
}

Result<bool> Dir::read_flag(std::string_view rel) const noexcept
{
    return read_value<bool>(rel, [](std::string_view text) -> std::optional<bool> {
        if (text == "0" || text == "1")
            return text == "1";
        return std::nullopt;
    });
}

bool Dir::exists(std::string_view rel) const noexcept
{
    const RelativePath path(rel);
    struct stat st {};
    return path && ::fstatat(fd_.get(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<struct stat> Dir::stat(std::string_view rel, bool follow) const noexcept
{
    const RelativePath path(rel);
    if (!path)
        return Error{ENAMETOOLONG};
    struct stat st {};
    if (::fstatat(fd_.get(), path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return Error{errno};
    return st;
}

Result<ReadText> Dir::read_link(std::string_view rel) const noexcept
{
    const RelativePath path(rel);
    if (!path)
        return Error{ENAMETOOLONG};
    for (std::size_t size = 256;; size *= 2) {
        Buffer target = allocate(size);
        if (!target)
            return Error{ENOMEM};
        ssize_t n = ::readlinkat(fd_.get(), path.c_str(), target.get(), size);
        if (n < 0)
            return Error{errno};
        if (static_cast<std::size_t>(n) < size)
            return ReadText(target.release(), static_cast<std::size_t>(n), false);
    }
}

namespace {

// The largest record getdents64 can hand out: the header and a name of
// NAME_MAX bytes with its NUL, 8-byte aligned.
constexpr std::size_t largest_entry = (offsetof(struct dirent64, d_name) + 256 + 7) & ~std::size_t{7};

// An O_PATH descriptor cannot be read; a listing opens the directory itself.
constexpr int listing_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Reads the directory open at `fd` batch by batch into `buffer`, handing
// `take` each name but "." and "..", until `take` returns false (then true)
// or the directory ends (then false). Only getdents64's 0 is the end: a
// batch that left room may be cut short by a signal pending (the kernel
// stops filling at one once it has handed over an entry), on sysfs too.
template <typename Take>
Result<bool> walk_entries(int fd, char *buffer, std::size_t size, Take take) noexcept
{
    for (;;) {
        const ssize_t n = again_on_eintr([&] { return ::getdents64(fd, buffer, size); });
        if (n < 0)
            return Error{errno};
        if (n == 0)
            return false;
        for (ssize_t offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
            if (entry->d_reclen == 0)
                return Error{EIO};
            std::string_view name = entry->d_name;
            if (name != "." && name != ".." && !take(name))
                return true;
            offset += entry->d_reclen;
        }
    }
}

} // namespace

Result<bool> Dir::has_entries(std::string_view rel) const noexcept
{
    const RelativePath path(rel);
    if (!path)
        return Error{ENAMETOOLONG};
    bool on_sysfs = false; // a listing reads to getdents64's end wherever it is
    Result<UniqueFd> fd = open_below(path.c_str(), listing_flags, &on_sysfs);
    if (!fd)
        return fd.failure();
    // Room for "." and ".." and the largest entry after them: a directory
    // with an entry tells it in one call, an empty one in two.
    alignas(struct dirent64) char buffer[4 * largest_entry];
    return walk_entries(fd->get(), buffer, sizeof buffer, [](std::string_view) { return false; });
}

Result<Names> Dir::list(std::string_view rel) const noexcept
{
    const RelativePath path(rel);
    if (!path)
        return Error{ENAMETOOLONG};
    bool on_sysfs = false; // a listing reads to getdents64's end wherever it is
    Result<UniqueFd> fd = open_below(path.c_str(), listing_flags, &on_sysfs);
    if (!fd)
        return fd.failure();

    constexpr std::size_t buffer_size = 32 * 1024;
    Buffer buffer = allocate(buffer_size);
    if (!buffer)
        return Error{ENOMEM};
    Names names;
    Result<Done> added = Done{};
    const Result<bool> walked = walk_entries(fd->get(), buffer.get(), buffer_size, [&](std::string_view name) {
        added = names.add(name);
        return added.ok();
    });
    if (!walked)
        return walked.failure();
    if (!added)
        return added.failure();
    return names;
}

Result<Done> Names::grow(std::size_t need) noexcept
{
    // Doubling from a size that holds a usual directory's names at once.
    std::size_t capacity = capacity_ ? capacity_ : 1024;
    while (capacity < need)
        capacity *= 2;
    Buffer grown(allocate_buffer(capacity));
    if (!grown)
        return Error{ENOMEM};
    if (used_ != 0)
        std::memcpy(grown.get(), data_.get(), used_);
    data_ = std::move(grown);
    capacity_ = capacity;
    return Done{};
}

} // namespace zu::fs
