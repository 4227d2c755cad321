// SPDX-License-Identifier: MIT
#pragma once

#include "zu/disksources/mount_table.h"
#include "zu/fs/dir.h"
#include "zu/fs/result.h"
#include "zudiskinfo/block_device.h"
#include "zudiskinfo/device_facts.h"

namespace zu::zudiskinfo {

// Sets facts.mounts (facts.devnum being `device`'s) from `table`, the mount
// table's lines of `device`'s number and of file systems spanning devices
// (MountTable::read()). Where the storage rules look for a mount among those
// (looks_at_spanning_sources()) and the table has one, also what each such
// mount's source names (MountFacts::source_devices) and the other members of
// the btrfs file system that lists the device (facts.btrfs_members), read
// below `root`.
//
// A source names a device by its node as the kernel names it
// (/dev/<kernel name>) or its device-mapper name (/dev/mapper/<name>), told
// for the device and those members without looking at /dev; any other path
// by the block node it leads to. A source that names none as a whole is
// taken as ':'-joined members, as bcachefs writes them.
//
// The errno of a fault met on the way (no descriptor or memory left, an I/O
// error), as whether the device is mounted is then unknown.
zu::fs::Result<zu::fs::Done> gather_mounts(const zu::fs::Dir &root, const BlockDevice &device, zu::disksources::Mounts table,
                                           DeviceFacts &facts);

} // namespace zu::zudiskinfo
