// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "zu/fs/dir.h"

namespace zu::diskinfo {

// A block device's sysfs directory, opened once; every attribute of the device
// is read relative to it.
struct BlockDevice {
    std::string name;     // kernel name: "sda", "sda1", "nvme0n1"
    std::string sys_path; // its real directory below the root: "sys/devices/.../block/sda"
    zu::fs::Dir dir;
    dev_t devnum = 0;
    bool is_partition = false;
};

// Whether `name` can be a kernel block device name without leaving the block
// device directories: not empty, no '/', not "." or "..".
bool is_safe_kernel_name(std::string_view name) noexcept;

// Whether `name` has the form of a name open_block_device() takes: a safe
// kernel name, or an absolute path other than "/".
bool is_accepted_name(std::string_view name) noexcept;

// A block device by kernel name (a disk or a partition) or by an absolute path
// to a block device node or a symlink to one (resolved by stat to its number
// and found through sys/dev/block). nullopt for anything else.
std::optional<BlockDevice> open_block_device(const zu::fs::Dir &root, std::string_view name);

// The disk a partition belongs to (its parent directory in sysfs).
std::optional<BlockDevice> parent_disk(const zu::fs::Dir &root, const BlockDevice &partition);

} // namespace zu::diskinfo
