// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "zu/fs/result.h"
#include "zu/fs/unique_fd.h"

namespace zu::sysfacts {

// A file that is whole or not there, for a directory that others may own
// (root writing where node_exporter reads): the directory is looked up once,
// and every later step goes through that one descriptor of it, so that a
// directory swapped for a symbolic link meanwhile changes nothing.
class WholeFile {
public:
    // Looks up the directory of `path` (".", when it names none). EISDIR
    // for a path that names a directory rather than a file in one.
    static zu::fs::Result<WholeFile> at(std::string_view path);

    // Writes `text` to a new file of a name nobody can guess in the
    // directory (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0644 whatever the umask),
    // flushes it to the disk and renames it over the file's name: a link
    // there is replaced, never followed. On failure the new file is removed
    // again. Signals that end the process wait until that is done.
    zu::fs::Result<zu::fs::Done> replace_with(std::string_view text) const;

private:
    WholeFile(zu::fs::UniqueFd directory, std::string name) noexcept;

    zu::fs::UniqueFd directory_;
    std::string name_;
};

// Writes all of `text` to `fd`, going on after a short write or a signal.
zu::fs::Result<zu::fs::Done> write_all(int fd, std::string_view text) noexcept;

} // namespace zu::sysfacts
