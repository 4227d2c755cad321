// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/fs/dir.h"

namespace zu::disksources {

// One line of a mountinfo file (proc(5)), the parts a disk record needs.
struct MountEntry {
    dev_t devnum = 0;        // field 3, major:minor of the mounted device
    std::string root;        // field 4, the directory of the file system mounted: "/" for all of it
    std::string mount_point; // field 5
    std::string fs_type;     // the first field after "-": "ext4", "vfat", "fuse.sshfs"
    std::string source;      // the next: "/dev/sda1", "/dev/sdc1:/dev/sdc2", "tmpfs"
};

// The file systems that may span several devices and be listed under a
// number that is not each member's: bcachefs shows its first member's number
// and all members in the source, btrfs an anonymous number (0:NN) and one
// member. The one list of them; libzudiskinfo's mount_facts.cpp resolves
// both kinds of source.
inline constexpr std::string_view spanning_file_systems[] = {"bcachefs", "btrfs"};

// Whether `fs_type` is one of spanning_file_systems.
bool spans_devices(std::string_view fs_type) noexcept;

// Parses mountinfo text by field position: mount id, parent id, major:minor,
// root, mount point, options, optional fields up to a lone "-", then type,
// source and super options. \NNN octal escapes (the kernel's for space, tab,
// newline and backslash) are decoded in root and mount point. A line that
// breaks the format (bad numbers, no "-", too few fields) is skipped. With
// `only`, the lines of other devices are skipped too, before most of the
// work, but those of file systems that span devices, which may hold it.
std::vector<MountEntry> parse_mountinfo(std::string_view text, std::optional<dev_t> only = std::nullopt);

// A line of mountinfo text, found by one quick look, without decoding a
// field: where it is, the device number in its third field, whether it
// mounts the whole file system (root "/"), whether its file system spans
// devices. A line without a device number or a " - " is left out, as
// parse_mountinfo() skips it; one broken in another way (kernels write none)
// is in, and parse_mountinfo() skips it when it is parsed.
struct MountLine {
    std::size_t begin = 0;
    std::size_t size = 0;
    dev_t devnum = 0;
    bool whole = false;
    bool spans = false;
};

// The lines of `text` as MountLine, in table order: what tells which lines
// a device's call must parse, so that a kept table is parsed only a few
// lines at a time.
std::vector<MountLine> index_mountinfo(std::string_view text);

// The type and source fields of a mountinfo line, as the kernel escapes
// them ("btrfs /dev/sda2"); empty when the line has no " - ".
std::string_view type_and_source(std::string_view line) noexcept;

// The mounts a table lists, in its order.
using Mounts = std::vector<MountEntry>;

// Whether a mount of the directory `root` of its file system (a mountinfo
// line's fourth field) mounts all of it, rather than a sub-tree of it.
constexpr bool mounts_whole_file_system(std::string_view root) noexcept
{
    return root == "/";
}

// Which of the mounts that may be a device's it counts as mounted at, as
// lsblk shows it: the first that mounts the whole file system, in table
// order, else the first that mounts a sub-tree of one (a bind mount). Of
// each kind only the first can count, which lets a table leave the later
// ones out (MountTable::read()). `Mount` names a mount: a pointer, a
// position in a table.
template <typename Mount>
class FirstMount {
public:
    // The next mount in table order, and whether it mounts a whole file system.
    void offer(const Mount &mount, bool whole)
    {
        std::optional<Mount> &first = whole ? whole_ : sub_tree_;
        if (!first)
            first = mount;
    }

    // The mount counted; nullopt when none was offered.
    const std::optional<Mount> &counted() const noexcept { return whole_ ? whole_ : sub_tree_; }
    // The first of each kind offered, the only ones that can count.
    const std::optional<Mount> &first_whole() const noexcept { return whole_; }
    const std::optional<Mount> &first_sub_tree() const noexcept { return sub_tree_; }

private:
    std::optional<Mount> whole_, sub_tree_;
};

// The mount table of the calling thread. An interface so that tests hand
// the rules a table, or a failure, of their own.
class MountTable {
public:
    virtual ~MountTable() = default;

    // With `only`, the mounts of that device and of file systems spanning
    // devices, as parse_mountinfo() keeps them, in table order; a table may
    // leave out each mount that comes after another of the same kind (the
    // whole file system, or a sub-tree of it) and of the same device number
    // (or, spanning devices, the same type and source), which can never be
    // the one a device counts as mounted at (FirstMount). A failure is not "no mounts"
    // (ENOENT: no such table, as without /proc): the caller decides what it
    // means.
    virtual zu::fs::Result<Mounts> read(std::optional<dev_t> only) const = 0;
};

// What a change notice says of the mount table behind a descriptor since it
// was opened or last asked.
enum class TableNotice {
    unchanged,
    changed,
    cannot_tell, // the notice could not be asked: no proof either way
};

// An interface, so that tests can change a fixture's table between two
// readings.
class ChangeNotice {
public:
    virtual ~ChangeNotice() = default;
    virtual TableNotice since_last(int fd) const = 0;
};

// The kernel's notice: poll(2) reports POLLPRI|POLLERR on a mountinfo
// descriptor once after any mount or unmount in its namespace (proc(5)). A
// poll that fails (denied by a seccomp filter, as some container runtimes
// apply, or for want of memory) cannot tell. A regular file never reports
// a change.
const ChangeNotice &kernel_change_notice() noexcept;

// The table behind `fd` read whole from its start, however long: a table is
// never cut and taken for the whole. The kernel builds a long table over many
// reads, so a mount or unmount meanwhile may shift its lines between two of
// them: a reading counts when `notice` reports nothing after it or, where
// the notice cannot tell, when it is the same as the reading before it (a
// change while either was read would have to leave every line where it
// was). Read again up to `attempts` times in all, then kept_changing
// (zu/fs/result.h). ENOMEM when the table does not fit in memory.
zu::fs::Result<zu::fs::ReadText> read_mountinfo_text(int fd, const ChangeNotice &notice = kernel_change_notice(),
                                                     int attempts = 8);

} // namespace zu::disksources
