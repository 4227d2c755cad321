// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "zu/fs/dir.h"
#include "zu/fs/result.h"
#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/gather_facts.h"
#include "zudiskinfo/record.h"
#include "zudiskinfo/record_trace.h"

namespace zu::zudiskinfo {

// Takes of one record before a device whose media keep changing is given up:
// a take lasts milliseconds, a new attachment of media takes longer.
inline constexpr int record_takes = 4;

// The record of one block device below `root`, named by kernel name (a disk
// or a partition) or by an absolute path to its node (see
// open_block_device). The udev database and sysfs are weighed field by
// field, the signature probe reads the device where udev knows nothing, and
// the mount table is read once.
//
// Where the kernel numbers the media a disk holds (`diskseq`), a record is
// the facts of one attachment of media: gather_facts() reads the number, and
// the device number, first and again last, and the facts are gathered again
// when either changed meanwhile, at most record_takes times in all. A udev
// entry written for other media is not believed (entry_of_media()).
//
// The errno of why there is no record to give: kept_changing (zu/fs/result.h,
// EAGAIN at the C boundary) when the media or the device number changed
// during every take, or the mount table during every reading of a take, and
// never else: an EAGAIN of a call that failed is a failure like any other
// (EIO at the C boundary); ENOENT when the name is not a
// block device or the device went away while it was read (its sysfs
// directory, `dev`, `size` or `partition` gone); the errno of a failed read
// of a fact the record cannot do without (those, the sector size, the partition count, the holders, the mount table: EMFILE,
// ENOMEM, EIO...); EIO for such a fact in a form the kernel never writes. No
// mount table at all (no /proc) is no mounts. A fact a record can be without
// (vendor, model, serial, uuid, the kind of disk or file system) that cannot
// be read is left unknown. Out of memory, it gives ENOMEM, or unwinds from a
// container (ARCHITECTURE.md, Running out of memory).
//
// gather_facts() (gather_facts.h), then record_of(). With `trace`, the
// record's fields, or a take made again, are told there (record_trace.h).
zu::fs::Result<DiskRecord> make_record(const zu::fs::Dir &root, std::string_view name, const FactSources &sources,
                                       const RecordTrace *trace = nullptr);

// The record the rules make of a device's facts alone: size, identity,
// classification and storage (size_rules.h, identity_rules.h,
// classification_rules.h, storage_rules.h); nothing is read.
DiskRecord record_of(const DeviceFacts &facts);

} // namespace zu::zudiskinfo
