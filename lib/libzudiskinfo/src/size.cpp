// SPDX-License-Identifier: MIT
#include "size.h"

#include "zu/text.h"

namespace zu::diskinfo {

namespace {
constexpr uint64_t kernel_sector = 512;
constexpr double bytes_per_mib = 1024.0 * 1024.0;
} // namespace

uint32_t read_sector_size(const zu::fs::Dir &disk)
{
    auto size = disk.read_u32("queue/logical_block_size").get();
    // Only powers of two from 512 up are block sizes; anything else is junk.
    if (!size || *size < kernel_sector || (*size & (*size - 1)) != 0)
        return kernel_sector;
    return *size;
}

SizeFields read_size(const zu::fs::Dir &device, uint32_t sector_size)
{
    SizeFields fields;
    fields.sector_size = sector_size;
    auto units = device.read_u64("size").get();
    if (!units || *units > UINT64_MAX / kernel_sector)
        return fields;
    uint64_t bytes = *units * kernel_sector;
    fields.sectors_num = bytes / fields.sector_size;
    fields.total_size_MiB = static_cast<float>(static_cast<double>(bytes) / bytes_per_mib);
    return fields;
}

uint32_t count_partitions(const zu::fs::Dir &disk, std::string_view name)
{
    auto entries = disk.list();
    if (!entries)
        return 0;
    uint32_t count = 0;
    for (const auto &entry : *entries)
        if (entry.size() > name.size() && zu::text::starts_with(entry, name) &&
            disk.exists(entry + "/partition"))
            ++count;
    return count;
}

} // namespace zu::diskinfo
