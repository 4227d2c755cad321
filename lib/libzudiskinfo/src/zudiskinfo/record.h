// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libzudiskinfo.h"
#include "zudiskinfo/field_source.h"

namespace zu::zudiskinfo {

// One disk's details while they are gathered; turned into the C record only
// once every field is set.
struct DiskRecord {
    std::string name;
    std::optional<std::string> vendor, model, serial;

    zuv_disk_type disk_type = DISK_TYPE_NONE;
    zuv_disk_interface_type inter_type = DISK_INTERFACE_NONE;
    uint32_t rpm = 0;

    uint64_t sectors_num = 0;
    uint32_t sector_size = 512;
    float total_size_MiB = 0;

    uint32_t partition_nums = 0;
    std::optional<std::string> uuid;
    bool mounted = false;
    std::optional<std::string> mount_path;
    zuv_disk_format format = DISK_FMT_NONE;
    zuv_disk_partition_type part_type = DISK_PART_UNKNOW;

    // Where each field came from, as the rules that set it say; not part of
    // the C record.
    FieldSources from;
};

} // namespace zu::zudiskinfo
