// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include "zu/disksources/mount_table.h"
#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"
#include "record.h"
#include "zu/fs/dir.h"

namespace zu::diskinfo {

// Where describe() takes the facts that sysfs does not hold; borrowed for
// the call.
struct FactSources {
    zu::disksources::UdevDatabase &udev;
    zu::disksources::SignatureProbe &signatures;
    const zu::disksources::MountTable &mounts;
};

// The record of one block device below `root`, named by kernel name (a disk
// or a partition) or by an absolute path to its node (see
// open_block_device). The udev database and sysfs are weighed field by
// field, the signature probe reads the device where udev knows nothing, and
// the mount table is read once; a mount table that cannot be read counts as
// no mounts. nullopt when the name is not a block device or its sysfs
// directory vanished.
std::optional<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name,
                                   const FactSources &sources);

} // namespace zu::diskinfo
