// SPDX-License-Identifier: MIT
#include "zudiskinfo/block_device.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "zu/fs/devnum.h"
#include "zudiskinfo/required_fact.h"

namespace zu::zudiskinfo {

namespace {

// `target` of a symlink found in directory `base` (both below the root), as
// one path without "." or ".." components; nullopt if it climbs above the root.
std::optional<std::string> join_link(std::string_view base, std::string_view target)
{
    if (!target.empty() && target.front() == '/')
        base = {}; // an absolute link points from the root itself
    std::string path;
    path.reserve(base.size() + 1 + target.size());
    path.append(base).append(1, '/').append(target);
    // In place, component by component: the joined path is never longer
    // than what has been read of it.
    std::size_t out = 0;
    for (std::size_t in = 0; in < path.size();) {
        std::size_t end = path.find('/', in);
        if (end == std::string::npos)
            end = path.size();
        const std::size_t length = end - in;
        if (length == 2 && path[in] == '.' && path[in + 1] == '.') {
            if (out == 0)
                return std::nullopt;
            const std::size_t last = path.rfind('/', out - 1);
            out = last == std::string::npos ? 0 : last;
        } else if (length > 1 || (length == 1 && path[in] != '.')) {
            if (out != 0)
                path[out++] = '/';
            std::char_traits<char>::move(&path[out], &path[in], length);
            out += length;
        }
        in = end + 1;
    }
    path.resize(out);
    return path;
}

// The device whose real sysfs directory is `sys_path`, opened once; ENOENT
// when there is none. A directory whose `dev` or `partition` cannot be read
// is a device going away, or one that cannot be told (required()).
zu::fs::Result<BlockDevice> open_sys_dir(const zu::fs::Dir &root, std::string sys_path)
{
    auto sysdir = root.subdir(sys_path);
    if (!sysdir)
        return zu::fs::Error{zu::fs::is_absent(sysdir.error()) ? ENOENT : sysdir.error()};
    const auto devnum = required(sysdir->read_devnum("dev"));
    if (!devnum)
        return devnum.failure();

    BlockDevice device{std::string(), std::move(sys_path), std::move(*sysdir), *devnum, false};
    device.name = device.sys_path.substr(device.sys_path.rfind('/') + 1);
    // Without `partition` the device is taken for a whole disk; a partition
    // that lost it while going away has no queue/ of its own, so the sector
    // size read next ends it (read_sector_size()).
    auto partition = device.dir.read_u32("partition");
    if (partition || !zu::fs::is_absent(partition.error())) {
        if (!partition)
            return required(partition).failure();
        // The kernel numbers partitions from 1; a 0 it never writes.
        if (*partition == 0)
            return zu::fs::Error{EIO};
        device.partition_number = *partition;
        device.is_partition = true;
    }
    return device;
}

// sys/class/block and sys/dev/block hold symlinks into sys/devices; the device
// is opened at the link's target.
zu::fs::Result<BlockDevice> open_at_link(const zu::fs::Dir &root, std::string_view dir, std::string_view entry)
{
    std::string link;
    link.reserve(dir.size() + 1 + entry.size());
    link.append(dir).append(1, '/').append(entry);
    std::optional<std::string> real;
    auto target = root.read_link(link);
    if (target)
        real = join_link(dir, *target);
    else if (target.error() == EINVAL)
        real = link; // not a link (a plain directory): take it as it is
    else if (zu::fs::is_absent(target.error()))
        return zu::fs::Error{ENOENT};
    else
        return target.failure();
    if (!real)
        return zu::fs::Error{ENOENT};
    return open_sys_dir(root, std::move(*real));
}

} // namespace

std::string device_node(std::string_view name)
{
    std::string node = "dev/" + std::string(name);
    std::replace(node.begin(), node.end(), '!', '/');
    return node;
}

bool is_safe_kernel_name(std::string_view name) noexcept
{
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

bool is_accepted_name(std::string_view name) noexcept
{
    // PATH_MAX counts the terminating NUL.
    return is_safe_kernel_name(name) || (name.size() >= 2 && name.size() < PATH_MAX && name.front() == '/');
}

zu::fs::Result<BlockDevice> open_block_device(const zu::fs::Dir &root, std::string_view name)
{
    if (is_safe_kernel_name(name))
        return open_at_link(root, "sys/class/block", name);
    if (!is_accepted_name(name))
        return zu::fs::Error{ENOENT};

    // A component longer than NAME_MAX names no file, let alone a device.
    auto st = root.stat(name);
    if (!st && !zu::fs::is_absent(st.error()) && st.error() != ELOOP && st.error() != ENAMETOOLONG)
        return st.failure();
    if (!st || !S_ISBLK(st->st_mode))
        return zu::fs::Error{ENOENT};
    std::string number = zu::fs::format_devnum(st->st_rdev);
    auto device = open_at_link(root, "sys/dev/block", number);
    if (device && device->devnum != st->st_rdev)
        return zu::fs::Error{ENOENT}; // sysfs and the node disagree: not the device asked for
    return device;
}

zu::fs::Result<BlockDevice> parent_disk(const zu::fs::Dir &root, const BlockDevice &partition)
{
    std::size_t slash = partition.sys_path.rfind('/');
    if (slash == std::string::npos)
        return zu::fs::Error{ENOENT};
    return open_sys_dir(root, partition.sys_path.substr(0, slash));
}

} // namespace zu::zudiskinfo
