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

// Each test reads only what its kind of device needs: the kernel fixes the
// names of RAM disks ("ram%d") and loop devices ("loop%d"), and only NVMe
// multipath hides its per-path nodes, so listing a machine with many disks
// costs a directory read and a few lookups, not several reads per entry.
bool shown_by_default(const zu::fs::Dir &block, std::string_view name)
{
    if (zu::text::starts_with(name, "ram")) {
        auto num = block.read_devnum(std::string(name) + "/dev");
        if (num && major(*num) == ram_disk_major)
            return false;
    }
    // A loop device counts once something is attached: the kernel then
    // creates loop/backing_file.
    if (zu::text::starts_with(name, "loop")) {
        // Most machines list a few dozen loop devices: their paths are put
        // together in place rather than in a string of their own.
        constexpr std::string_view backing = "/loop/backing_file";
        char path[NAME_MAX + backing.size() + 1];
        if (name.size() > NAME_MAX)
            return false;
        std::memcpy(path, name.data(), name.size());
        std::memcpy(path + name.size(), backing.data(), backing.size());
        if (!block.exists(std::string_view(path, name.size() + backing.size())))
            return false;
    }
    if (zu::text::starts_with(name, "nvme")) {
        if (block.read_flag(std::string(name) + "/hidden").value_or(false))
            return false;
    }
    return true;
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
        if (is_safe_kernel_name(name) && shown_by_default(*block, name)) {
            keys.push_back(natural_key(name));
            shown.emplace_back(name);
        }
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
