// SPDX-License-Identifier: MIT
#pragma once

#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// Sets the record's sectors_num, sector_size, total_size_MiB and
// partition_nums: the size counted in the disk's sector size, so a disk with
// 4096-byte sectors has size / 8 sectors.
void size_rules(const DeviceFacts &facts, DiskRecord &record);

} // namespace zu::zudiskinfo
