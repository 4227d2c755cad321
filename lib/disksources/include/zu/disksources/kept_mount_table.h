// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zu/disksources/mount_table.h"
#include "zu/fs/dir.h"
#include "zu/fs/read_text.h"
#include "zu/fs/result.h"
#include "zu/process/per_process.h"

namespace zu::disksources {

// A whole mount table's text, indexed once so that a device's call parses a
// few lines whatever the table's size: of each device number, and of each
// type and source of a file system spanning devices, the first line that
// mounts the whole file system and the first that mounts a sub-tree of it,
// the only ones that can count as a device's mount (FirstMount). A
// container host's thousands of bind mounts of its root disk cost a call on
// that disk what two lines do.
class IndexedMountTable {
public:
    explicit IndexedMountTable(zu::fs::ReadText text);

    // With `only`, the mounts parse_mountinfo(text, only) keeps that may
    // count as its mount, in table order (MountTable::read()); without,
    // every mount.
    Mounts select(std::optional<dev_t> only) const;

private:
    // Positions in the table's lines.
    using FirstLines = FirstMount<std::size_t>;

    zu::fs::ReadText text_;
    std::vector<MountLine> lines_;                        // in table order
    std::vector<std::pair<dev_t, FirstLines>> by_device_; // sorted by number
    std::vector<std::size_t> spanning_;                   // the first lines of each spanning type and source, sorted
};

// The mount table of the calling thread, proc/thread-self/mountinfo, parsed
// once and kept between calls while each call proves it current:
//   - the call is made in the process that read it: a child made by fork(2)
//     or clone(2) starts with its own, empty keeper (zu/process/per_process.h), never
//     waits on a lock its parent held and never polls the descriptor it
//     shares with its parent, whose change notice only one of them can take;
//   - the calling thread's view is the one it was read in: its mount
//     namespace (the identity of proc/thread-self/ns/mnt) and its root (the
//     device, inode and mount of `root`, so that a bind mount of "/" is not
//     "/"): a descriptor keeps showing the namespace and the paths below the
//     root of the thread that opened it, and a thread may have its own
//     (unshare(2), setns(2), chroot(2) after unshare(CLONE_FS));
//   - the kept descriptor is still the one opened (the device and inode it
//     had), so that a caller that closed it and opened a file of its own on
//     that number is neither polled nor closed;
//   - the descriptor reports no change (kernel_change_notice()); where the
//     notice cannot be asked (poll(2) denied), nothing proves a kept table
//     current, and every call reads the table afresh.
// Else the table is read afresh through a new descriptor (read_mountinfo_text())
// and kept in place of the other for the view it was read in. The lock is
// held only across the poll and the swap of the kept table: the poll takes
// the notice, so that two at once could let one call miss the change the
// other took. Where the view or the process cannot be told, nothing is
// kept. A regular file never reports a change: keep a table only for the
// live root, whose /proc gives the notice.
class MountTableKeeper {
public:
    // `notice` is borrowed, to outlive the keeper.
    explicit MountTableKeeper(const ChangeNotice &notice = kernel_change_notice());
    MountTableKeeper(const MountTableKeeper &) = delete;
    MountTableKeeper &operator=(const MountTableKeeper &) = delete;

    // The table below `root`, the calling thread's root, as it is now
    // (ENOENT: no table). Out of memory, it unwinds (ARCHITECTURE.md,
    // Running out of memory).
    using Current = zu::fs::Result<std::shared_ptr<const IndexedMountTable>>;
    Current current(const zu::fs::Dir &root);

    // What identifies a thread's view of the mounts.
    struct View {
        dev_t namespace_dev = 0;
        ino_t namespace_ino = 0;
        dev_t root_dev = 0;
        ino_t root_ino = 0;
        uint64_t root_mount = 0; // the mount id
        bool operator==(const View &other) const noexcept;
    };
    // The view of the thread calling, through `root`; nullopt when it cannot
    // be told.
    static std::optional<View> view_of(const zu::fs::Dir &root);

private:
    // The device and inode of an open file.
    struct FileIdentity {
        dev_t dev = 0;
        ino_t ino = 0;
    };
    // A table read in one view, with the descriptor it was read through,
    // closed when the last user lets go, if it is still the one opened.
    struct Kept {
        View view;
        int fd = -1;
        FileIdentity file;
        IndexedMountTable table;

        Kept(const View &read_in, int descriptor, FileIdentity opened, zu::fs::ReadText text);
        Kept(const Kept &) = delete;
        Kept &operator=(const Kept &) = delete;
        ~Kept();
        bool still_open() const noexcept;
    };
    // One process's keeper.
    struct State {
        std::mutex lock; // held across the poll of current's descriptor and its swap
        std::shared_ptr<const Kept> current;
        // current's descriptor, for a child to close its copy of it.
        std::atomic<int> fd{-1};
        std::atomic<dev_t> fd_dev{0};
        std::atomic<ino_t> fd_ino{0};

        void left_behind() noexcept;
    };

    static std::optional<FileIdentity> identity_of(int fd) noexcept;
    // The kept table of `state` when it is current for `view`.
    std::shared_ptr<const IndexedMountTable> kept_for(State &state, const View &view) const;
    Current read_afresh(State *state, const zu::fs::Dir &root, const std::optional<View> &view) const;

    const ChangeNotice &notice_;
    zu::process::PerProcess<State> states_;
};

// A MountTable answering from `keeper` for `root`, both borrowed.
std::unique_ptr<MountTable> make_kept_mount_table(MountTableKeeper &keeper, const zu::fs::Dir &root);

} // namespace zu::disksources
