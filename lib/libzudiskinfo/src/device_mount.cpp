// SPDX-License-Identifier: MIT
#include "device_mount.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "required_fact.h"
#include "zu/fs/names.h"
#include "zu/text.h"

namespace zu::diskinfo {

namespace {

using zu::disksources::MountEntry;

// Whether the mount source `source` names the block device `name` (a kernel
// name): its node as the kernel names it, its device-mapper name, or a path
// that leads to its node. What cannot be read for a fault (no descriptor
// left, an I/O error) gives its errno rather than "not mounted".
zu::fs::Result<bool> names_device(const zu::fs::Dir &root, std::string_view source, std::string_view name)
{
    if (source.size() < 2 || source.front() != '/')
        return false;
    if (source == "/" + device_node(name))
        return true;
    const std::string sys = "sys/class/block/" + std::string(name);
    if (zu::text::starts_with(name, "dm-")) {
        auto dm = root.read_attribute(sys + "/dm/name", 256);
        if (!dm && zu::fs::is_read_failure(dm.error()))
            return dm.failure();
        if (dm && !dm->empty() && source == "/dev/mapper/" + dm->str())
            return true;
    }
    // /dev/disk/by-uuid/..., /dev/vg/lv: the node the path leads to.
    auto st = root.stat(source);
    if (!st) {
        if (zu::fs::is_read_failure(st.error()))
            return st.failure();
        return false;
    }
    if (!S_ISBLK(st->st_mode))
        return false;
    auto devnum = required(root.read_devnum(sys + "/dev"));
    if (!devnum)
        return devnum.failure();
    return *devnum == st->st_rdev;
}

zu::fs::Result<bool> bcachefs_member(const zu::fs::Dir &root, const MountEntry &entry, std::string_view name)
{
    std::string_view members = entry.source;
    while (!members.empty()) {
        std::size_t colon = members.find(':');
        auto names = names_device(root, members.substr(0, colon), name);
        if (!names || *names)
            return names;
        members.remove_prefix(colon == std::string_view::npos ? members.size() : colon + 1);
    }
    return false;
}

// The members of the btrfs file system that lists `name` among its devices;
// empty when none does (or sysfs has no btrfs directory).
zu::fs::Result<zu::fs::Names> btrfs_members(const zu::fs::Dir &root, const std::string &name)
{
    auto filesystems = root.list("sys/fs/btrfs");
    if (!filesystems) {
        if (zu::fs::is_read_failure(filesystems.error()))
            return filesystems.failure();
        return zu::fs::Names();
    }
    for (std::string_view fs : *filesystems) {
        if (fs == "features")
            continue;
        const std::string devices = "sys/fs/btrfs/" + std::string(fs) + "/devices";
        if (auto listed = root.stat(devices + "/" + name, false); !listed) {
            if (zu::fs::is_read_failure(listed.error()))
                return listed.failure();
            continue;
        }
        auto members = root.list(devices);
        if (members || zu::fs::is_read_failure(members.error()))
            return members;
    }
    return zu::fs::Names();
}

// The first mount `holds` accepts, as first_mount() ranks them; the errno of
// the first fault it meets.
template <typename Holds>
zu::fs::Result<const MountEntry *> first_mount_of(const std::vector<MountEntry> &mounts, Holds &&holds)
{
    int fault = 0;
    const MountEntry *mount = zu::disksources::first_mount(mounts, [&](const MountEntry &entry) {
        if (fault != 0)
            return false;
        zu::fs::Result<bool> held = holds(entry);
        if (!held)
            fault = held.error();
        return held && *held;
    });
    if (fault != 0)
        return zu::fs::Error{fault};
    return mount;
}

} // namespace

zu::fs::Result<const MountEntry *> device_mount(const zu::fs::Dir &root, const std::vector<MountEntry> &mounts,
                                                const BlockDevice &device)
{
    if (const MountEntry *by_number = zu::disksources::find_mount(mounts, device.devnum))
        return by_number;

    const auto any_of_type = [&mounts](std::string_view type) {
        return std::any_of(mounts.begin(), mounts.end(), [type](const MountEntry &entry) { return entry.fs_type == type; });
    };
    // A member rule for each of zu::disksources::spanning_file_systems.
    if (any_of_type("bcachefs")) {
        auto mount = first_mount_of(mounts, [&](const MountEntry &entry) -> zu::fs::Result<bool> {
            if (entry.fs_type != "bcachefs")
                return false;
            return bcachefs_member(root, entry, device.name);
        });
        if (!mount || *mount)
            return mount;
    }
    if (!any_of_type("btrfs"))
        return nullptr;
    // Members are read only once the table holds a btrfs mount.
    auto members = btrfs_members(root, device.name);
    if (!members)
        return members.failure();
    return first_mount_of(mounts, [&](const MountEntry &entry) -> zu::fs::Result<bool> {
        if (entry.fs_type != "btrfs")
            return false;
        auto named = names_device(root, entry.source, device.name);
        if (!named || *named)
            return named;
        for (std::string_view member : *members) {
            if (member == device.name)
                continue;
            auto member_named = names_device(root, entry.source, member);
            if (!member_named || *member_named)
                return member_named;
        }
        return false;
    });
}

} // namespace zu::diskinfo
