// SPDX-License-Identifier: MIT
#include "zudiskinfo/size_rules.h"

namespace zu::zudiskinfo {

namespace {
constexpr double bytes_per_mib = 1024.0 * 1024.0;
} // namespace

void size_rules(const DeviceFacts &facts, DiskRecord &record)
{
    // Wraps unless size_units is at most UINT64_MAX / kernel_sector, the bound read_size_units()
    // enforces.
    const uint64_t bytes = facts.size_units * kernel_sector;
    record.sector_size = facts.sector_size;
    // The divisor must not be zero; bytes short of a whole sector are dropped.
    record.sectors_num = bytes / facts.sector_size;
    record.total_size_MiB = static_cast<float>(static_cast<double>(bytes) / bytes_per_mib);
    record.partition_nums = facts.partition_count;
}

} // namespace zu::zudiskinfo
