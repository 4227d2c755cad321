// SPDX-License-Identifier: MIT
#include "disk_list.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cerrno>
#include <string_view>

#include "zu/text.h"
#include "block_device.h"
#include "natural_order.h"

namespace zu::diskinfo {

namespace {

constexpr unsigned ram_disk_major = 1;

enum class Entry { Listed, LeftOut, Unreadable };

// A read that failed for another reason than the file not being there (no
// descriptor or memory left, an I/O error) tells nothing of the entry, and
// the list is not made on a guess: errno is left set for the caller.
template <typename T>
bool failed(const zu::fs::ValueRead<T> &read)
{
    if (read.status != zu::fs::ValueRead<T>::Status::Error)
        return false;
    errno = read.error;
    return true;
}

// Each test reads only what its kind of device needs: the kernel fixes the
// names of RAM disks ("ram%d") and loop devices ("loop%d"), and only NVMe
// multipath hides its per-path nodes, so listing a machine with many disks
// costs a directory read and a few lookups, not several reads per entry.
Entry shown_by_default(const zu::fs::Dir &block, const std::string &name)
{
    if (zu::text::starts_with(name, "ram")) {
        auto num = block.read_devnum(name + "/dev");
        if (failed(num))
            return Entry::Unreadable;
        if (num.ok() && major(num.value) == ram_disk_major)
            return Entry::LeftOut;
    }
    // A loop device counts once something is attached: the kernel then
    // creates loop/backing_file.
    if (zu::text::starts_with(name, "loop")) {
        // Most machines list a few dozen loop devices: their paths are put
        // together in place rather than in a string of their own.
        constexpr std::string_view backing = "/loop/backing_file";
        char path[NAME_MAX + backing.size() + 1];
        if (name.size() > NAME_MAX)
            return Entry::LeftOut;
        std::memcpy(path, name.data(), name.size());
        std::memcpy(path + name.size(), backing.data(), backing.size());
        if (!block.stat(std::string_view(path, name.size() + backing.size()), false))
            return errno == ENOENT || errno == ENOTDIR ? Entry::LeftOut : Entry::Unreadable;
    }
    if (zu::text::starts_with(name, "nvme")) {
        auto hidden = block.read_flag(name + "/hidden");
        if (failed(hidden))
            return Entry::Unreadable;
        if (hidden.ok() && hidden.value)
            return Entry::LeftOut;
    }
    return Entry::Listed;
}

// lsblk -d prints the roots of its device tree: a device built on others
// (dm, md, bcache list their members in slaves/) is no root. An entry whose
// directory or `dev` is not there (a dangling link, a device going away
// while the list is made) names nothing that could be described. Every disk
// has slaves/ and the kernel takes it away before the disk's attributes, so
// `dev` is looked at only where slaves/ is gone: one read a disk.
Entry root_device(const zu::fs::Dir &block, const std::string &name)
{
    auto slaves = block.has_entries(name + "/slaves");
    if (failed(slaves))
        return Entry::Unreadable;
    if (slaves.ok())
        return slaves.value ? Entry::LeftOut : Entry::Listed;
    if (!block.stat(name + "/dev"))
        return errno == ENOENT || errno == ENOTDIR ? Entry::LeftOut : Entry::Unreadable;
    return Entry::Listed;
}

} // namespace

std::optional<std::vector<std::string>> list_disks(const zu::fs::Dir &root)
{
    auto block = root.subdir("sys/block");
    if (!block)
        return std::nullopt;
    auto names = block->list();
    if (!names)
        return std::nullopt;

    // Sorted by keys made once a name: a comparison is then a byte compare,
    // and only indices move.
    std::vector<std::string> shown, keys;
    shown.reserve(names->size());
    keys.reserve(names->size());
    for (auto &name : *names) {
        if (!is_safe_kernel_name(name))
            continue;
        Entry entry = shown_by_default(*block, name);
        if (entry == Entry::Listed)
            entry = root_device(*block, name);
        if (entry == Entry::Unreadable)
            return std::nullopt;
        if (entry == Entry::LeftOut)
            continue;
        keys.push_back(natural_key(name));
        shown.push_back(std::move(name));
    }
    std::vector<std::size_t> order(shown.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> disks;
    disks.reserve(shown.size());
    for (std::size_t i : order)
        disks.push_back(std::move(shown[i]));
    return disks;
}

} // namespace zu::diskinfo
