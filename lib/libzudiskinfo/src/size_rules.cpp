// SPDX-License-Identifier: MIT
#include "zudiskinfo/size_rules.h"

namespace zu::zudiskinfo {

namespace {
constexpr double bytes_per_mib = 1024.0 * 1024.0;
} // namespace

void size_rules(const DeviceFacts &facts, DiskRecord &record)
{
    // A count that passed read_size_units() is at most UINT64_MAX / kernel_sector, so this product
    // cannot wrap.
    const uint64_t bytes = facts.size_units * kernel_sector;
    record.sector_size = facts.sector_size;
    // The divisor must not be 0, and read_sector_size() returns only powers of two. A remainder is
    // dropped: 40961 bytes in 4096-byte sectors would give 10.
    record.sectors_num = bytes / facts.sector_size;
    record.total_size_MiB = static_cast<float>(static_cast<double>(bytes) / bytes_per_mib);
    record.partition_nums = facts.partition_count;
    record.from.sector_size = Source::sysfs_logical_block_size;
    record.from.sectors_num = Source::sysfs_size_and_block_size;
    record.from.total_size_MiB = Source::sysfs_size;
    record.from.partition_nums = facts.is_partition ? Source::a_partition : Source::sysfs_partitions;
}

} // namespace zu::zudiskinfo
