// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "block_device.h"
#include "zu/disksources/mount_table.h"
#include "zu/fs/dir.h"

namespace zu::diskinfo {

// The mount a block device counts as mounted at, as lsblk shows it. By its
// number first: the first whole mount of it, else the first bind mount of a
// sub-tree (find_mount). Else, as a member of a file system spanning several
// devices, that file system's mount, ranked alike:
//   bcachefs  the source names every member ("/dev/sdc1:/dev/sdc2"), under
//             the first member's number;
//   btrfs     an anonymous number (0:NN) and one member as the source; the
//             device counts when the source names it or another member of
//             the file system that sys/fs/btrfs/<uuid>/devices lists it in.
// A source names a device as /dev/<kernel name>, as /dev/mapper/<name> for
// device mapper, or as any other path to its node (looked up below `root`).
// nullptr when the device is not mounted; the errno of a fault met on the
// way (no descriptor or memory left, an I/O error), as whether it is mounted
// is then unknown.
zu::fs::Result<const zu::disksources::MountEntry *> device_mount(
    const zu::fs::Dir &root, const std::vector<zu::disksources::MountEntry> &mounts, const BlockDevice &device);

} // namespace zu::diskinfo
