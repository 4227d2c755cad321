// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "zu/fs/dir.h"

namespace zu::diskinfo {

struct SizeFields {
    uint64_t sectors_num = 0;
    uint32_t sector_size = 512;
    float total_size_MiB = 0;
};

// The size of the block device whose sysfs directory is `device`, counted in
// its disk's `sector_size`. The kernel counts `size` in 512-byte units whatever
// the logical block size, so a disk with 4096-byte sectors has size / 8
// sectors. An unreadable or garbled size gives 0 sectors.
SizeFields read_size(const zu::fs::Dir &device, uint32_t sector_size);

// The logical block size of a disk (queue/logical_block_size); 512 when the
// kernel does not say.
uint32_t read_sector_size(const zu::fs::Dir &disk);

// Partitions of the disk `name` whose sysfs directory is `disk`: its child
// entries (named after the disk) that hold a `partition` attribute.
uint32_t count_partitions(const zu::fs::Dir &disk, std::string_view name);

} // namespace zu::diskinfo
