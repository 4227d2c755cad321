// SPDX-License-Identifier: MIT
#include "device_mount.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "required_fact.h"
#include "zu/text.h"

namespace zu::diskinfo {

namespace {

using zu::disksources::MountEntry;

// Whether the mount source `source` names the block device `name` (a kernel
// name): its node as the kernel names it, its device-mapper name, or a path
// that leads to its node. What cannot be read for a fault (no descriptor
// left, an I/O error) gives no record rather than "not mounted".
bool names_device(const zu::fs::Dir &root, std::string_view source, std::string_view name)
{
    if (source.size() < 2 || source.front() != '/')
        return false;
    if (source == "/" + device_node(name))
        return true;
    const std::string sys = "sys/class/block/" + std::string(name);
    if (zu::text::starts_with(name, "dm-")) {
        auto dm = root.read_attribute(sys + "/dm/name", 256);
        if (dm.failed())
            fact_unavailable(dm.error);
        if (dm.ok() && !dm.text.empty() && source == "/dev/mapper/" + dm.text)
            return true;
    }
    // /dev/disk/by-uuid/..., /dev/vg/lv: the node the path leads to.
    auto st = root.stat(source);
    if (!st) {
        end_on_fault(errno);
        return false;
    }
    if (!S_ISBLK(st->st_mode))
        return false;
    return required(root.read_devnum(sys + "/dev")) == st->st_rdev;
}

bool bcachefs_member(const zu::fs::Dir &root, const MountEntry &entry, std::string_view name)
{
    std::string_view members = entry.source;
    while (!members.empty()) {
        std::size_t colon = members.find(':');
        if (names_device(root, members.substr(0, colon), name))
            return true;
        members.remove_prefix(colon == std::string_view::npos ? members.size() : colon + 1);
    }
    return false;
}

// The members of the btrfs file system that lists `name` among its devices;
// empty when none does (or sysfs has no btrfs directory).
std::vector<std::string> btrfs_members(const zu::fs::Dir &root, const std::string &name)
{
    auto filesystems = root.list("sys/fs/btrfs");
    if (!filesystems) {
        end_on_fault(errno);
        return {};
    }
    for (const auto &fs : *filesystems) {
        const std::string devices = "sys/fs/btrfs/" + fs + "/devices";
        if (fs == "features")
            continue;
        if (!root.stat(devices + "/" + name, false)) {
            end_on_fault(errno);
            continue;
        }
        if (auto members = root.list(devices))
            return *members;
        end_on_fault(errno);
    }
    return {};
}

} // namespace

const MountEntry *device_mount(const zu::fs::Dir &root, const std::vector<MountEntry> &mounts,
                               const BlockDevice &device)
{
    if (const MountEntry *by_number = zu::disksources::find_mount(mounts, device.devnum))
        return by_number;

    bool any_btrfs = false, any_bcachefs = false;
    for (const MountEntry &entry : mounts) {
        any_btrfs = any_btrfs || entry.fs_type == "btrfs";
        any_bcachefs = any_bcachefs || entry.fs_type == "bcachefs";
    }
    if (any_bcachefs) {
        if (const MountEntry *mount = zu::disksources::first_mount(mounts, [&](const MountEntry &entry) {
                return entry.fs_type == "bcachefs" && bcachefs_member(root, entry, device.name);
            }))
            return mount;
    }
    if (!any_btrfs)
        return nullptr;
    // Members are read only once the table holds a btrfs mount.
    std::vector<std::string> members = btrfs_members(root, device.name);
    return zu::disksources::first_mount(mounts, [&](const MountEntry &entry) {
        if (entry.fs_type != "btrfs")
            return false;
        if (names_device(root, entry.source, device.name))
            return true;
        return std::any_of(members.begin(), members.end(), [&](const std::string &member) {
            return member != device.name && names_device(root, entry.source, member);
        });
    });
}

} // namespace zu::diskinfo
