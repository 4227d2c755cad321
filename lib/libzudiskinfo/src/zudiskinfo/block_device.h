// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zu/fs/dir.h"

namespace zu::zudiskinfo {

// A block device's sysfs directory, opened once; every attribute of the device
// is read relative to it.
struct BlockDevice {
    std::string name;     // kernel name: "sda", "sda1", "nvme0n1"
    std::string sys_path; // its real directory below the root: "sys/devices/.../block/sda"
    zu::fs::Dir dir;
    dev_t devnum = 0;
    bool is_partition = false;
    uint32_t partition_number = 0; // its `partition`, for a partition
};

// The node of the block device with kernel name `name` below the root: the
// kernel writes '/' in a name as '!' (cciss!c0d0 is dev/cciss/c0d0).
std::string device_node(std::string_view name);

// Whether `name` can be a kernel block device name without leaving the block
// device directories: not empty, no '/', not "." or "..", at most NAME_MAX
// bytes (one file name).
bool is_safe_kernel_name(std::string_view name) noexcept;

// Whether `name` has the form of a name open_block_device() takes: a safe
// kernel name, or an absolute path other than "/" shorter than PATH_MAX.
bool is_accepted_name(std::string_view name) noexcept;

// A block device by kernel name (a disk or a partition) or by an absolute path
// to a block device node or a symlink to one (resolved by stat to its number
// and found through sys/dev/block). ENOENT for anything else, and when a
// directory that should hold a device lacks its `dev` (the device is going
// away); the errno of what it must read when that fails (required_fact.h),
// its `partition` among them when that is there but cannot be read; EIO for
// a `partition` of 0, which the kernel never writes.
zu::fs::Result<BlockDevice> open_block_device(const zu::fs::Dir &root, std::string_view name);

// The disk a partition belongs to (its parent directory in sysfs); fails as
// open_block_device() does.
zu::fs::Result<BlockDevice> parent_disk(const zu::fs::Dir &root, const BlockDevice &partition);

} // namespace zu::zudiskinfo
