// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "zu/fs/dir.h"

namespace zu::zudiskinfo {

// The `size` of the block device whose sysfs directory is `device`, in the
// kernel's 512-byte units whatever the logical block size. A size that
// cannot be read or is garbled fails as required() says (required_fact.h): a
// device without one is going away; one whose bytes do not fit 64 bits, EIO.
zu::fs::Result<uint64_t> read_size_units(const zu::fs::Dir &device);

// The logical block size of a disk (queue/logical_block_size), which every
// disk has and no partition: fails when it cannot be read, and with EIO when
// it is not a power of two from 512 up.
zu::fs::Result<uint32_t> read_sector_size(const zu::fs::Dir &disk);

// Partitions of the disk `name` whose sysfs directory is `disk`: its child
// entries (named after the disk) whose `partition` attribute holds a
// partition number (1 and up). Fails when the directory cannot be listed or
// such an attribute cannot be read (no descriptor left, an I/O error).
zu::fs::Result<uint32_t> count_partitions(const zu::fs::Dir &disk, std::string_view name);

} // namespace zu::zudiskinfo
