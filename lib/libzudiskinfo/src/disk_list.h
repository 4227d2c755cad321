// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "zu/fs/dir.h"

namespace zu::diskinfo {

// The whole disks under sys/block of `root` that lsblk shows by default: no
// RAM disks (major 1), no loop devices without a backing file, nothing the
// kernel marks hidden (the per-path nodes of multipath NVMe). Kernel names in
// natural order. The errno of the failure when sys/block cannot be read.
//
// One directory read and a sort, plus a few attribute reads per entry.
zu::fs::Result<std::vector<std::string>> list_disks(const zu::fs::Dir &root);

} // namespace zu::diskinfo
