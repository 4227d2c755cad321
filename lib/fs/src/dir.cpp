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
#include <cstddef>
#include <cstring>
#include <memory>

#include "zu/fs/devnum.h"
#include "zu/fs/strict_number.h"

namespace zu::fs {

namespace {

bool is_sysfs(int fd) noexcept
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == SYSFS_MAGIC;
}

// Kernels before 5.6 (and some sandboxes) have no openat2; then every open
// takes the general path.
std::atomic<bool> openat2_missing{false};

// openat(2) that fails with EXDEV rather than cross a mount point, ".." and
// symbolic links included; -1 with errno ENOSYS when the kernel cannot.
int open_same_fs(int dirfd, const char *path, int flags) noexcept
{
    if (openat2_missing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    struct open_how how {};
    how.flags = static_cast<decltype(how.flags)>(flags);
    how.resolve = RESOLVE_NO_XDEV;
    int fd = static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        openat2_missing.store(true, std::memory_order_relaxed);
        errno = ENOSYS;
    }
    return fd;
}

// relative_path() as a NUL-terminated string for one system call, held in
// place for the usual short path: no allocation for each file a call reads.
class RelativePath {
public:
    explicit RelativePath(std::string_view path)
    {
        while (!path.empty() && path.front() == '/')
            path.remove_prefix(1);
        if (path.empty())
            path = ".";
        if (path.size() < sizeof small_) {
            std::memcpy(small_, path.data(), path.size());
            small_[path.size()] = '\0';
            c_str_ = small_;
        } else {
            large_.assign(path);
            c_str_ = large_.c_str();
        }
    }
    RelativePath(const RelativePath &) = delete;
    RelativePath &operator=(const RelativePath &) = delete;

    const char *c_str() const noexcept { return c_str_; }

private:
    char small_[256];
    std::string large_;
    const char *c_str_ = small_;
};

} // namespace

Dir::Dir(UniqueFd fd) noexcept : fd_(std::move(fd)), sysfs_(is_sysfs(fd_.get())) {}

UniqueFd Dir::open_below(const char *rel, int flags, bool *sysfs_file) const
{
    *sysfs_file = false;
    if (sysfs_) {
        UniqueFd fd(open_same_fs(fd_.get(), rel, flags));
        if (fd) {
            *sysfs_file = true;
            return fd;
        }
        if (errno != EXDEV && errno != ENOSYS)
            return fd;
    }
    // A file is opened only once it is known to be regular: opening a device
    // node can act by itself (a terminal, a tape, a watchdog), whatever is
    // read from it after. read_file() checks again what it opened.
    if ((flags & O_DIRECTORY) == 0) {
        struct stat st {};
        if (::fstatat(fd_.get(), rel, &st, 0) != 0)
            return UniqueFd();
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return UniqueFd();
        }
    }
    return UniqueFd(::openat(fd_.get(), rel, flags));
}

bool ReadResult::is_read_failure(int error) noexcept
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
    return RelativePath(path).c_str();
}

std::optional<Dir> Dir::open(const std::string &path)
{
    UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    return Dir(std::move(fd));
}

std::optional<Dir> Dir::subdir(std::string_view rel) const
{
    UniqueFd fd(::openat(fd_.get(), RelativePath(rel).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    return Dir(std::move(fd));
}

ReadResult Dir::read_file(std::string_view rel, std::size_t cap) const
{
    ReadResult result;
    bool sysfs_file = false;
    // O_NOCTTY: a terminal that slipped past the checks (swapped in between)
    // never becomes the caller's controlling terminal.
    UniqueFd fd = open_below(RelativePath(rel).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                             &sysfs_file);
    if (!fd) {
        result.error = errno;
        result.status = (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Status::Absent
                                                              : ReadResult::Status::Error;
        return result;
    }
    if (!sysfs_file) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            result.error = errno;
            result.status = ReadResult::Status::Error;
            return result;
        }
        if (!S_ISREG(st.st_mode)) {
            result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            result.status = ReadResult::Status::Error;
            return result;
        }
    }

    // One byte past the cap tells a file of exactly `cap` bytes from a longer
    // one. The buffer is not zeroed first: only what was read is kept.
    const std::size_t want = cap + 1;
    std::unique_ptr<char[]> buffer(new char[want]);
    // kernfs hands a text attribute over whole and a binary one a page at a
    // time, so on sysfs a read shorter than asked and than a page is the end.
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t have = 0;
    while (have < want) {
        ssize_t n = ::read(fd.get(), buffer.get() + have, want - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            result.status = ReadResult::Status::Error;
            return result;
        }
        if (n == 0)
            break;
        const auto got = static_cast<std::size_t>(n);
        const bool short_read = got < want - have && got < page;
        have += got;
        if (sysfs_file && short_read)
            break;
    }
    if (have > cap) {
        result.truncated = true;
        have = cap;
    }
    result.text.assign(buffer.get(), have);
    result.status = ReadResult::Status::Value;
    return result;
}

ReadResult Dir::read_attribute(std::string_view rel, std::size_t cap) const
{
    ReadResult result = read_file(rel, cap);
    if (result.ok() && !result.text.empty() && result.text.back() == '\n')
        result.text.pop_back();
    return result;
}

ReadResult Dir::read_lines(std::string_view rel, std::size_t cap) const
{
    ReadResult result = read_file(rel, cap);
    if (result.ok() && result.truncated) {
        const std::size_t newline = result.text.rfind('\n');
        result.text.resize(newline == std::string::npos ? 0 : newline + 1);
    }
    return result;
}

namespace {

// Longer than any number or device number an attribute holds.
constexpr std::size_t value_cap = 64;

template <typename T, typename Parse>
ValueRead<T> read_value(const Dir &dir, std::string_view rel, Parse parse)
{
    const ReadResult text = dir.read_attribute(rel, value_cap);
    ValueRead<T> result;
    result.error = text.error;
    switch (text.status) {
    case ReadResult::Status::Absent:
        result.status = ValueRead<T>::Status::Absent;
        return result;
    case ReadResult::Status::Error:
        result.status = ValueRead<T>::Status::Error;
        return result;
    case ReadResult::Status::Value:
        break;
    }
    std::optional<T> value;
    if (!text.truncated)
        value = parse(text.text);
    if (!value) {
        result.status = ValueRead<T>::Status::Malformed;
        return result;
    }
    result.status = ValueRead<T>::Status::Value;
    result.value = *value;
    return result;
}

} // namespace

ValueRead<uint64_t> Dir::read_u64(std::string_view rel) const
{
    return read_value<uint64_t>(*this, rel, [](std::string_view text) { return parse_u64(text); });
}

ValueRead<uint32_t> Dir::read_u32(std::string_view rel) const
{
    return read_value<uint32_t>(*this, rel, [](std::string_view text) { return parse_u32(text); });
}

ValueRead<dev_t> Dir::read_devnum(std::string_view rel) const
{
    return read_value<dev_t>(*this, rel, [](std::string_view text) { return parse_devnum(text); });
}

ValueRead<bool> Dir::read_flag(std::string_view rel) const
{
    return read_value<bool>(*this, rel, [](std::string_view text) -> std::optional<bool> {
        if (text == "0" || text == "1")
            return text == "1";
        return std::nullopt;
    });
}

bool Dir::exists(std::string_view rel) const
{
    struct stat st {};
    return ::fstatat(fd_.get(), RelativePath(rel).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<struct stat> Dir::stat(std::string_view rel, bool follow) const
{
    struct stat st {};
    if (::fstatat(fd_.get(), RelativePath(rel).c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

std::optional<std::string> Dir::read_link(std::string_view rel) const
{
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(fd_.get(), RelativePath(rel).c_str(), target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::optional<std::vector<std::string>> Dir::list(std::string_view rel) const
{
    // An O_PATH descriptor cannot be read; open the directory itself.
    bool sysfs_dir = false;
    UniqueFd fd = open_below(RelativePath(rel).c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, &sysfs_dir);
    if (!fd)
        return std::nullopt;

    // The largest record getdents64 can hand out: the header and a name of
    // NAME_MAX bytes with its NUL, 8-byte aligned.
    constexpr std::size_t largest_entry = (offsetof(struct dirent64, d_name) + 256 + 7) & ~std::size_t{7};
    constexpr std::size_t buffer_size = 32 * 1024;
    std::unique_ptr<char[]> buffer(new char[buffer_size]);
    std::vector<std::string> names;
    for (;;) {
        ssize_t n = ::getdents64(fd.get(), buffer.get(), buffer_size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Counted first, so the names of a batch are stored without the
        // vector growing step by step (and by doubling over many batches).
        std::size_t entries = 0;
        for (ssize_t offset = 0; offset < n; ++entries) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer.get() + offset);
            if (entry->d_reclen == 0) {
                errno = EIO;
                return std::nullopt;
            }
            offset += entry->d_reclen;
        }
        if (names.size() + entries > names.capacity())
            names.reserve(std::max(names.size() + entries, 2 * names.capacity()));
        for (ssize_t offset = 0; offset < n;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer.get() + offset);
            std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
            offset += entry->d_reclen;
        }
        // kernfs stops filling only at an entry that does not fit: with room
        // for the largest one left, the directory has been read to its end.
        if (sysfs_dir && static_cast<std::size_t>(n) + largest_entry <= buffer_size)
            break;
    }
    return names;
}

} // namespace zu::fs
