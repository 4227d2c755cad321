// SPDX-License-Identifier: MIT
#include "zudiskinfo/disk_list.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "zu/text.h"
#include "zudiskinfo/block_device.h"
#include "zudiskinfo/natural_order.h"

namespace zu::zudiskinfo {

namespace {

constexpr unsigned ram_disk_major = 1;

// Whether an entry is listed. A look that failed for another reason than
// the file not being there (no descriptor or memory left, an I/O error)
// tells nothing of the entry, and the list is not made on a guess.
struct Entry {
    enum Kind { Listed, LeftOut, Unreadable } kind;
    int error = 0;
};

template <typename T>
bool failed(const zu::fs::Result<T> &result)
{
    return !result && !zu::fs::is_absent(result.error());
}

// Each test reads only what its kind of device needs: the kernel fixes the
// names of RAM disks ("ram%d") and loop devices ("loop%d"), and only NVMe
// multipath hides its per-path nodes, so listing a machine with many disks
// costs a directory read and a few lookups, not several reads per entry.
Entry shown_by_default(const zu::fs::Dir &block, std::string_view name)
{
    if (zu::text::starts_with(name, "ram")) {
        auto num = block.read_devnum(std::string(name) + "/dev");
        if (failed(num) && num.error() != zu::fs::not_a_value)
            return {Entry::Unreadable, num.error()};
        if (num && major(*num) == ram_disk_major)
            return {Entry::LeftOut};
    }
    // A loop device counts once something is attached: the kernel then
    // creates loop/backing_file.
    if (zu::text::starts_with(name, "loop")) {
        // Most machines list a few dozen loop devices: their paths are put
        // together in place rather than in a string of their own.
        constexpr std::string_view backing = "/loop/backing_file";
        char path[NAME_MAX + backing.size() + 1];
        if (name.size() > NAME_MAX)
            return {Entry::LeftOut};
        std::memcpy(path, name.data(), name.size());
        std::memcpy(path + name.size(), backing.data(), backing.size());
        auto attached = block.stat(std::string_view(path, name.size() + backing.size()), false);
        if (failed(attached))
            return {Entry::Unreadable, attached.error()};
        if (!attached)
            return {Entry::LeftOut};
    }
    if (zu::text::starts_with(name, "nvme")) {
        auto hidden = block.read_flag(std::string(name) + "/hidden");
        if (failed(hidden) && hidden.error() != zu::fs::not_a_value)
            return {Entry::Unreadable, hidden.error()};
        if (hidden.value_or(false))
            return {Entry::LeftOut};
    }
    return {Entry::Listed};
}

// lsblk -d prints the roots of its device tree: a device built on others
// (dm, md, bcache list their members in slaves/) is no root. An entry whose
// directory or `dev` is not there (a dangling link, a device going away
// while the list is made) names nothing that could be described. Every disk
// has slaves/ and the kernel takes it away before the disk's attributes, so
// `dev` is looked at only where slaves/ is gone: one read a disk.
Entry root_device(const zu::fs::Dir &block, std::string_view name)
{
    auto slaves = block.has_entries(std::string(name) + "/slaves");
    if (slaves)
        return {*slaves ? Entry::LeftOut : Entry::Listed};
    if (failed(slaves))
        return {Entry::Unreadable, slaves.error()};
    auto dev = block.stat(std::string(name) + "/dev");
    if (failed(dev))
        return {Entry::Unreadable, dev.error()};
    return {dev ? Entry::Listed : Entry::LeftOut};
}

} // namespace

zu::fs::Result<std::vector<std::string>> list_disks(const zu::fs::Dir &root)
{
    auto block = root.subdir("sys/block");
    if (!block)
        return block.failure();
    auto names = block->list();
    if (!names)
        return names.failure();

    // Sorted by keys made once a name: a comparison is then a byte compare,
    // and only indices move.
    std::vector<std::string> shown, keys;
    shown.reserve(names->size());
    keys.reserve(names->size());
    for (std::string_view name : *names) {
        if (!is_safe_kernel_name(name))
            continue;
        Entry entry = shown_by_default(*block, name);
        if (entry.kind == Entry::Listed)
            entry = root_device(*block, name);
        if (entry.kind == Entry::Unreadable)
            return zu::fs::Error{entry.error};
        if (entry.kind == Entry::LeftOut)
            continue;
        keys.push_back(natural_key(name));
        shown.emplace_back(name);
    }
    std::vector<std::size_t> order(shown.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> disks;
    disks.reserve(shown.size());
    for (std::size_t i : order)
        disks.push_back(std::move(shown[i]));
    return disks;
}

} // namespace zu::zudiskinfo
