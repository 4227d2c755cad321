// SPDX-License-Identifier: MIT
// The mount table's lines a device may count as mounted at, with the devices
// the sources of spanning file systems name.

#include "zudiskinfo/mount_facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zu/text.h"
#include "zudiskinfo/storage_rules.h"

namespace zu::zudiskinfo {

namespace {

using zu::disksources::MountEntry;

// A device a source may name without /dev being looked at.
struct KnownDevice {
    dev_t devnum = 0;
    std::string node;                  // "/dev/sda2", "/dev/cciss/c0d0"
    std::optional<std::string> mapper; // "/dev/mapper/luks-x" for device mapper
};

// The /dev/mapper path of the device-mapper device whose sysfs directory is
// `sys_dir` below `root`; nullopt for another device, or a map without a
// name.
zu::fs::Result<std::optional<std::string>> mapper_path(const zu::fs::Dir &root, std::string_view name,
                                                       const std::string &sys_dir)
{
    if (!zu::text::starts_with(name, "dm-"))
        return std::optional<std::string>();
    auto dm = root.read_attribute(sys_dir + "/dm/name", 256);
    if (!dm) {
        if (zu::fs::is_read_failure(dm.error()))
            return dm.failure();
        return std::optional<std::string>();
    }
    if (dm->empty())
        return std::optional<std::string>();
    return std::optional<std::string>("/dev/mapper/" + dm->str());
}

zu::fs::Result<KnownDevice> known_device(const zu::fs::Dir &root, std::string_view name, dev_t devnum)
{
    auto mapper = mapper_path(root, name, "sys/class/block/" + std::string(name));
    if (!mapper)
        return mapper.failure();
    return KnownDevice{devnum, "/" + device_node(name), std::move(*mapper)};
}

// The members of the btrfs file system whose devices/ lists `name`, all but
// `name` itself, as known devices; none when no file system lists it (or
// sysfs has no btrfs directory). A member whose `dev` is not there is going
// away and names nothing.
zu::fs::Result<std::vector<KnownDevice>> btrfs_co_members(const zu::fs::Dir &root, const std::string &name)
{
    std::vector<KnownDevice> members;
    auto filesystems = root.list("sys/fs/btrfs");
    if (!filesystems) {
        if (zu::fs::is_read_failure(filesystems.error()))
            return filesystems.failure();
        return members;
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
        auto names = root.list(devices);
        if (!names) {
            if (zu::fs::is_read_failure(names.error()))
                return names.failure();
            return members;
        }
        for (std::string_view member : *names) {
            if (member == name)
                continue;
            auto devnum = root.read_devnum("sys/class/block/" + std::string(member) + "/dev");
            if (!devnum) {
                if (zu::fs::is_read_failure(devnum.error()) && devnum.error() != zu::fs::not_a_value)
                    return devnum.failure();
                continue;
            }
            auto known = known_device(root, member, *devnum);
            if (!known)
                return known.failure();
            members.push_back(std::move(*known));
        }
        return members;
    }
    return members;
}

// The block device the path `path` names: a known one by its node or
// device-mapper path, else the block node it leads to below `root`; nullopt
// when it leads to none.
zu::fs::Result<std::optional<dev_t>> named_device(const zu::fs::Dir &root, const std::vector<KnownDevice> &known,
                                                  std::string_view path)
{
    if (path.size() < 2 || path.front() != '/')
        return std::optional<dev_t>();
    for (const KnownDevice &device : known)
        if (path == device.node || path == device.mapper)
            return std::optional<dev_t>(device.devnum);
    auto st = root.stat(path);
    if (!st) {
        if (zu::fs::is_read_failure(st.error()))
            return st.failure();
        return std::optional<dev_t>();
    }
    if (!S_ISBLK(st->st_mode))
        return std::optional<dev_t>();
    return std::optional<dev_t>(st->st_rdev);
}

zu::fs::Result<std::vector<dev_t>> source_devices(const zu::fs::Dir &root, const std::vector<KnownDevice> &known,
                                                  std::string_view source)
{
    std::vector<dev_t> devices;
    auto whole = named_device(root, known, source);
    if (!whole)
        return whole.failure();
    if (*whole) {
        devices.push_back(**whole);
        return devices;
    }
    if (source.find(':') == std::string_view::npos)
        return devices;
    while (!source.empty()) {
        const std::size_t colon = source.find(':');
        auto member = named_device(root, known, source.substr(0, colon));
        if (!member)
            return member.failure();
        if (*member)
            devices.push_back(**member);
        source.remove_prefix(colon == std::string_view::npos ? source.size() : colon + 1);
    }
    return devices;
}

} // namespace

zu::fs::Result<zu::fs::Done> gather_mounts(const zu::fs::Dir &root, const BlockDevice &device, zu::disksources::Mounts table,
                                           DeviceFacts &facts)
{
    bool spanning = false;
    facts.mounts.reserve(table.size());
    for (MountEntry &entry : table) {
        spanning = spanning || zu::disksources::spans_devices(entry.fs_type);
        facts.mounts.push_back(
            MountFacts{entry.devnum, std::move(entry.root), std::move(entry.mount_point), std::move(entry.fs_type), {}});
    }
    if (!spanning || !looks_at_spanning_sources(facts))
        return zu::fs::Done{};

    auto members = btrfs_co_members(root, device.name);
    if (!members)
        return members.failure();
    std::vector<KnownDevice> known = std::move(*members);
    for (const KnownDevice &member : known)
        facts.btrfs_members.push_back(member.devnum);
    auto self = known_device(root, device.name, device.devnum);
    if (!self)
        return self.failure();
    known.push_back(std::move(*self));

    // Many mounts share one source (a btrfs file system's subvolumes): each
    // is looked at once.
    std::vector<std::pair<std::string_view, std::vector<dev_t>>> resolved;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!zu::disksources::spans_devices(facts.mounts[i].fs_type))
            continue;
        const std::string_view source = table[i].source;
        auto seen = std::find_if(resolved.begin(), resolved.end(),
                                 [source](const auto &earlier) { return earlier.first == source; });
        if (seen == resolved.end()) {
            auto devices = source_devices(root, known, source);
            if (!devices)
                return devices.failure();
            resolved.emplace_back(source, std::move(*devices));
            seen = resolved.end() - 1;
        }
        facts.mounts[i].source_devices = seen->second;
    }
    return zu::fs::Done{};
}

} // namespace zu::zudiskinfo
