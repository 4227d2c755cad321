// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include "zu/disksources/udev_database.h"
#include "record.h"
#include "zu/fs/dir.h"

namespace zu::diskinfo {

// The record of one block device below `root`, named by kernel name (a disk
// or a partition) or by an absolute path to its node (see
// open_block_device). The udev database (`properties`) and sysfs are weighed
// field by field, libblkid probes where udev knows nothing, and the mount
// table is read once. nullopt when the name is not a block device or its
// sysfs directory vanished.
std::optional<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name,
                                   zu::disksources::UdevDatabase &properties);

} // namespace zu::diskinfo
