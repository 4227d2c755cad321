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

// Takes of one record before a device whose media keep changing is given up:
// a take lasts milliseconds, a new attachment of media takes longer.
inline constexpr int describe_takes = 4;

// The record of one block device below `root`, named by kernel name (a disk
// or a partition) or by an absolute path to its node (see
// open_block_device). The udev database and sysfs are weighed field by
// field, the signature probe reads the device where udev knows nothing, and
// the mount table is read once.
//
// Where the kernel numbers the media a disk holds (`diskseq`), a record is
// the facts of one attachment of media: the number, and the device number,
// are read first and again last, and the record is taken again when either
// changed meanwhile, at most describe_takes times in all. A udev entry
// written for other media is not believed (entry_of_media()).
//
// The errno of why there is no record to give: EAGAIN when the media or the
// device number changed during every take; ENOENT when the name is not a
// block device or the device went away while it was read (its sysfs
// directory, `dev`, `size` or `partition` gone); the
// errno of a failed read of a fact the record cannot do without (those, the
// sector size, the partition count, the holders, the mount table: EMFILE,
// ENOMEM, EIO...); EIO for such a fact in a form the kernel never writes. No
// mount table at all (no /proc) is no mounts. A fact a record can be without
// (vendor, model, serial, uuid, the kind of disk or file system) that cannot
// be read is left unknown. Throws only std::bad_alloc.
zu::fs::Result<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name, const FactSources &sources);

} // namespace zu::diskinfo
