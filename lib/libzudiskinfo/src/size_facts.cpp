// SPDX-License-Identifier: MIT
#include "zudiskinfo/size_facts.h"

#include <cerrno>

#include "zu/text.h"
#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/required_fact.h"

namespace zu::zudiskinfo {

zu::fs::Result<uint32_t> read_sector_size(const zu::fs::Dir &disk)
{
    const auto size = required(disk.read_u32("queue/logical_block_size"));
    if (!size)
        return size;
    // Only powers of two from 512 up are block sizes; anything else is junk.
    if (*size < kernel_sector || (*size & (*size - 1)) != 0)
        return zu::fs::Error{EIO};
    return size;
}

zu::fs::Result<uint64_t> read_size_units(const zu::fs::Dir &device)
{
    const auto units = required(device.read_u64("size"));
    if (units && *units > UINT64_MAX / kernel_sector)
        return zu::fs::Error{EIO};
    return units;
}

zu::fs::Result<uint32_t> count_partitions(const zu::fs::Dir &disk, std::string_view name)
{
    auto entries = disk.list();
    if (!entries)
        return entries.failure();
    uint32_t count = 0;
    for (std::string_view entry : *entries) {
        // Most entries are attributes and directories of other names, told
        // apart at their first byte.
        if (entry.size() <= name.size() || entry[0] != name[0] || !zu::text::starts_with(entry, name))
            continue;
        // Only a partition number as the kernel writes it (from 1) makes a
        // child a partition; a failed read leaves unknown whether it is one.
        auto number = disk.read_u32(std::string(entry) + "/partition");
        if (number && *number > 0)
            ++count;
        else if (!number && number.error() != zu::fs::not_a_value && zu::fs::is_read_failure(number.error()))
            return number.failure();
    }
    return count;
}

} // namespace zu::zudiskinfo
