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
// the mount table is read once.
//
// The errno of why there is no record to give: ENOENT when the name is not a block device or the device went away while
// it was read (its sysfs directory, `dev`, `size` or `partition` gone); the
// errno of a failed read of a fact the record cannot do without (those, the
// sector size, the partition count, the holders, the mount table: EMFILE,
// ENOMEM, EIO...); EIO for such a fact in a form the kernel never writes. No
// mount table at all (no /proc) is no mounts. A fact a record can be without
// (vendor, model, serial, uuid, the kind of disk or file system) that cannot
// be read is left unknown. Throws only std::bad_alloc.
zu::fs::Result<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name, const FactSources &sources);

} // namespace zu::diskinfo
