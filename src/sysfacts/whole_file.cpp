// SPDX-License-Identifier: MIT
#include "sysfacts/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zu::sysfacts {

namespace {

constexpr mode_t file_mode = 0644;

// A name of 80 random bits, hidden (a leading dot) and without the ".prom"
// ending that the textfile collector reads.
zu::fs::Result<std::string> new_name() noexcept
{
    unsigned char bytes[16];
    std::size_t got = 0;
    // The call may return fewer bytes than asked or be interrupted, so it is repeated until the
    // buffer is full.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno != EINTR)
            return zu::fs::Error{errno};
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuv";
    std::string name = ".sysfacts-";
    // Each byte gives its low five bits, 16 times 5 making the 80. As 32 divides 256, all letters
    // are equally likely; byte 42, for example, gives index 10, the letter a.
    for (const unsigned char byte : bytes)
        name += alphabet[byte & 31];
    return name;
}

// The signals that end a process by default from outside (a terminal, a
// service manager), held back while a new file stands in the directory so
// that it is renamed or removed first; one that came meanwhile arrives then.
class EndingSignalsHeld {
public:
    // The previous mask is saved and later restored as it was, so a signal the caller had already
    // blocked stays blocked.
    EndingSignalsHeld() noexcept
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
            sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

} // namespace

zu::fs::Result<zu::fs::Done> write_all(int fd, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return zu::fs::Error{errno};
        // Treated as an error, since retrying a write that makes no progress could loop forever.
        if (n == 0)
            return zu::fs::Error{EIO};
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return zu::fs::Done{};
}

WholeFile::WholeFile(zu::fs::UniqueFd directory, std::string name) noexcept
    : directory_(std::move(directory)), name_(std::move(name))
{
}

// Splits at the last slash: "/srv/a.prom" gives "/srv" and "a.prom", while "dir/" leaves an empty
// name and fails.
zu::fs::Result<WholeFile> WholeFile::at(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name.empty() || name == "." || name == "..")
        return zu::fs::Error{EISDIR};
    // A slash at the start needs its own case, because the part before it is empty and could not
    // be opened.
    const std::string directory = slash == std::string_view::npos ? "."
                                  : slash == 0                    ? "/"
                                                                  : std::string(path.substr(0, slash));
    // O_PATH is enough for a descriptor that only anchors the later *at calls, and needs no read
    // permission on the directory.
    zu::fs::UniqueFd fd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return zu::fs::Error{errno};
    return WholeFile(std::move(fd), std::move(name));
}

zu::fs::Result<zu::fs::Done> WholeFile::replace_with(std::string_view text) const
{
    // Declared first and so destroyed last: held signals arrive only after the rename or the
    // removal.
    const EndingSignalsHeld held;
    const int dir = directory_.get();
    std::string temporary;
    zu::fs::UniqueFd file;
    // A name taken meanwhile is only a collision: another one is drawn.
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        auto name = new_name();
        if (!name)
            return name.failure();
        temporary = std::move(*name);
        file.reset(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
        if (!file && errno != EEXIST)
            return zu::fs::Error{errno};
    }
    if (!file)
        return zu::fs::Error{EEXIST};

    // The error is passed by value, taken before unlinkat can overwrite errno.
    const auto removed = [&](int error) {
        ::unlinkat(dir, temporary.c_str(), 0);
        return zu::fs::Error{error};
    };
    // The umask may have cleared bits of the mode given to openat, so it is set again here.
    if (::fchmod(file.get(), file_mode) != 0)
        return removed(errno);
    if (auto written = write_all(file.get(), text); !written)
        return removed(written.error());
    // The flush comes before the rename, so the final name is not given to contents still
    // unwritten. release() hands the descriptor over, so it is not closed a second time by its
    // owner.
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0)
        return removed(errno);
    // Both names lie in the same directory, so the rename is atomic: a reader finds the old file
    // or the whole new one, and a failure leaves the old one in place.
    if (::renameat(dir, temporary.c_str(), dir, name_.c_str()) != 0)
        return removed(errno);
    return zu::fs::Done{};
}

} // namespace zu::sysfacts
