// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zu/disksources/mount_table.h"
#include "zu/fs/dir.h"
#include "zu/fs/read_text.h"
#include "zu/fs/result.h"
#include "zu/fs/unique_fd.h"

namespace zu::disksources {

// A whole mount table's text with its lines indexed once by device number:
// a device's call finds its lines by a binary search and parses only them
// and those of file systems spanning devices, so that a table of thousands
// of mounts costs a call about what a short one does.
class IndexedMountTable {
public:
    explicit IndexedMountTable(zu::fs::ReadText text);

    // The mounts parse_mountinfo(text, only) keeps, in table order.
    Mounts select(std::optional<dev_t> only) const;

private:
    zu::fs::ReadText text_;
    std::vector<MountLine> lines_;      // in table order
    std::vector<std::pair<dev_t, std::size_t>> by_device_; // (number, position in lines_), sorted
    std::vector<std::size_t> spanning_;  // positions of the lines of file systems spanning devices
};

// The mount table of proc/self/mountinfo, parsed once and kept between calls
// only while each call proves it current, under one lock:
//   - the process is the one that read it: a child after fork shares the
//     parent's open descriptor, whose change notice only one of them can
//     take, so the child drops the table and its copy of the descriptor
//     without polling it;
//   - the mount namespace (the identity of proc/self/ns/mnt) and the root
//     directory are those it was read in: a descriptor keeps showing the
//     namespace it was opened in, with paths below the opener's root;
//   - the kept descriptor reports no change (kernel_change_notice()).
// Else the table is read again (read_mountinfo_text()). The descriptor, one,
// opened O_CLOEXEC, is held from the first read on. Where the namespace or
// root cannot be told, nothing is kept. A regular file never reports a change:
// keep a table only for the live root, whose /proc gives the notice.
class MountTableKeeper {
public:
    // `notice` is borrowed, to outlive the keeper.
    explicit MountTableKeeper(const ChangeNotice &notice = kernel_change_notice());
    MountTableKeeper(const MountTableKeeper &) = delete;
    MountTableKeeper &operator=(const MountTableKeeper &) = delete;

    // The table below `root` as it is now (ENOENT: no table). Out of memory,
    // it unwinds (README.md, Source layout).
    using Current = zu::fs::Result<std::shared_ptr<const IndexedMountTable>>;
    Current current(const zu::fs::Dir &root);

private:
    struct Identity {
        dev_t dev = 0;
        ino_t ino = 0;
        bool operator==(const Identity &other) const noexcept
        {
            return dev == other.dev && ino == other.ino;
        }
    };
    static std::optional<Identity> identity(const zu::fs::Dir &root, std::string_view rel);
    void drop() noexcept;

    const ChangeNotice &notice_;
    std::mutex lock_;
    zu::fs::UniqueFd fd_;
    pid_t pid_ = 0;
    Identity namespace_;
    Identity root_;
    std::shared_ptr<const IndexedMountTable> table_;
};

// A MountTable answering from `keeper` for `root`, both borrowed.
std::unique_ptr<MountTable> make_kept_mount_table(MountTableKeeper &keeper, const zu::fs::Dir &root);

} // namespace zu::disksources
