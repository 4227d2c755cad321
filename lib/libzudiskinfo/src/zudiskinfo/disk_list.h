// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "zu/fs/dir.h"

namespace zu::zudiskinfo {

// The whole disks under sys/block of `root` that lsblk -d shows by default:
// the roots of the device tree only (no device whose slaves/ lists members:
// dm, md), no RAM disks (major 1), no loop devices without a backing file,
// nothing the kernel marks hidden (the per-path nodes of multipath NVMe), no
// entry whose directory or `dev` is not there (a dangling link, a device
// going away). Kernel names in natural order. The errno of the failure when
// sys/block, or what an entry is told by, cannot be read for another reason
// than not being there.
//
// One directory read and a sort, plus a read of slaves/ for each entry
// shown (of `dev` too where slaves/ is not there), and a few attribute reads
// for RAM, loop and NVMe devices.
zu::fs::Result<std::vector<std::string>> list_disks(const zu::fs::Dir &root);

} // namespace zu::zudiskinfo
