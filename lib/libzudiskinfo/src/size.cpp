// SPDX-License-Identifier: MIT
#include "size.h"

#include <cerrno>

#include "required_fact.h"
#include "zu/text.h"

namespace zu::diskinfo {

namespace {
constexpr uint64_t kernel_sector = 512;
constexpr double bytes_per_mib = 1024.0 * 1024.0;
} // namespace

uint32_t read_sector_size(const zu::fs::Dir &disk)
{
    const uint32_t size = required(disk.read_u32("queue/logical_block_size"));
    // Only powers of two from 512 up are block sizes; anything else is junk.
    if (size < kernel_sector || (size & (size - 1)) != 0)
        fact_unavailable(EIO);
    return size;
}

SizeFields read_size(const zu::fs::Dir &device, uint32_t sector_size)
{
    SizeFields fields;
    fields.sector_size = sector_size;
    const uint64_t units = required(device.read_u64("size"));
    if (units > UINT64_MAX / kernel_sector)
        fact_unavailable(EIO);
    uint64_t bytes = units * kernel_sector;
    fields.sectors_num = bytes / fields.sector_size;
    fields.total_size_MiB = static_cast<float>(static_cast<double>(bytes) / bytes_per_mib);
    return fields;
}

uint32_t count_partitions(const zu::fs::Dir &disk, std::string_view name)
{
    auto entries = disk.list();
    if (!entries)
        fact_unavailable(errno);
    uint32_t count = 0;
    for (const auto &entry : *entries) {
        if (entry.size() <= name.size() || !zu::text::starts_with(entry, name))
            continue;
        // Only a partition number as the kernel writes it (from 1) makes a
        // child a partition; a failed read leaves unknown whether it is one.
        auto number = disk.read_u32(entry + "/partition");
        if (number.ok() && number.value > 0)
            ++count;
        else if (number.status == zu::fs::ValueRead<uint32_t>::Status::Error)
            end_on_fault(number.error);
    }
    return count;
}

} // namespace zu::diskinfo
