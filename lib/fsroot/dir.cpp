/*
 * Looks up files by paths resolved from a held directory descriptor, so a leading slash means that
 * directory and not the system root. Each lookup passes its path through `relative_path` and hands
 * the result to an `*at` system call along with `fd_`. The held descriptors are O_PATH and serve
 * only as starting points, so reading a file or listing a directory opens a second descriptor for
 * the length of the call. Failures come back as an empty optional, as false, or as a status with
 * the saved errno.
 */
#include "zu/fs/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace zu::fs {

// The `*at` calls ignore their descriptor for an absolute path and fail on an empty one. So
// "//dev/sda" becomes "dev/sda", while "/" and "" become ".", the directory itself.
std::string relative_path(std::string_view path)
{
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty())
        return ".";
    return std::string(path);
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
    UniqueFd fd(::openat(fd_.get(), relative_path(rel).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    return Dir(std::move(fd));
}

ReadResult Dir::read_file(std::string_view rel, std::size_t cap) const
{
    ReadResult result;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below
    // then rejects it.
    UniqueFd fd(::openat(fd_.get(), relative_path(rel).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        result.error = errno;
        // ENOTDIR means a parent in the path is not a directory, so the file cannot exist either.
        result.status = (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Status::Absent
                                                              : ReadResult::Status::Error;
        return result;
    }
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

    // One byte past the cap tells a file of exactly `cap` bytes from a longer one.
    result.text.resize(cap + 1);
    std::size_t have = 0;
    // A read may return fewer bytes than asked, so only a return of 0 or a full buffer ends the
    // loop.
    while (have < cap + 1) {
        ssize_t n = ::read(fd.get(), result.text.data() + have, cap + 1 - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            result.status = ReadResult::Status::Error;
            result.text.clear();
            return result;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    // With a cap of 4, a 6-byte file fills all 5 bytes, is marked truncated and is cut to 4; a
    // 4-byte file stops at 4, unmarked.
    if (have > cap) {
        result.truncated = true;
        have = cap;
    }
    result.text.resize(have);
    result.status = ReadResult::Status::Value;
    return result;
}

// Drops one final newline at most: "sda\n\n" keeps its first.
ReadResult Dir::read_attribute(std::string_view rel, std::size_t cap) const
{
    ReadResult result = read_file(rel, cap);
    if (result.ok() && !result.text.empty() && result.text.back() == '\n')
        result.text.pop_back();
    return result;
}

bool Dir::exists(std::string_view rel) const
{
    struct stat st {};
    // A dangling symlink counts as existing, since the link itself is examined.
    return ::fstatat(fd_.get(), relative_path(rel).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<struct stat> Dir::stat(std::string_view rel, bool follow) const
{
    struct stat st {};
    if (::fstatat(fd_.get(), relative_path(rel).c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

std::optional<std::string> Dir::read_link(std::string_view rel) const
{
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(fd_.get(), relative_path(rel).c_str(), target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        // readlinkat cuts a long target silently, so a full buffer is ambiguous: 255 bytes are
        // accepted, 256 are read again with room for 512.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

namespace {
struct DirCloser {
    void operator()(DIR *d) const noexcept { ::closedir(d); }
};
} // namespace

std::optional<std::vector<std::string>> Dir::list(std::string_view rel) const
{
    // An O_PATH descriptor cannot be read; open the directory itself.
    UniqueFd fd(::openat(fd_.get(), relative_path(rel).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    // Until `release()`, `fd` still closes the descriptor if fdopendir fails; after success only
    // the stream may close it.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir)
        return std::nullopt;
    fd.release(); // now owned by the DIR stream

    std::vector<std::string> names;
    // readdir returns null both at the end and on error; only errno separates them, and on error
    // the partial list is dropped.
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    if (errno != 0)
        return std::nullopt;
    return names;
}

} // namespace zu::fs
