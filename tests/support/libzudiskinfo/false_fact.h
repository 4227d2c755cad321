// SPDX-License-Identifier: MIT
#pragma once

// Whether a record given under a fault states anything false: every fact is
// the one of the record given without faults, or its field's "unknown".

#include <optional>
#include <string>

#include "zudiskinfo/record.h"

namespace zu::test {

// Each fact of `seen` is the reference's or its field's "unknown"; the
// facts a record cannot be without are the reference's. The first field
// that is neither, or "" when there is none.
template <typename T>
inline bool same_or(const T &seen, const T &reference, const T &unknown)
{
    return seen == reference || seen == unknown;
}

inline std::string false_fact(const zu::zudiskinfo::DiskRecord &seen, const zu::zudiskinfo::DiskRecord &reference)
{
    const std::optional<std::string> none;
    if (seen.name != reference.name)
        return "name";
    if (!same_or(seen.vendor, reference.vendor, none))
        return "vendor " + seen.vendor.value_or("");
    if (!same_or(seen.model, reference.model, none))
        return "model " + seen.model.value_or("");
    if (!same_or(seen.serial, reference.serial, none))
        return "serial " + seen.serial.value_or("");
    if (!same_or(seen.disk_type, reference.disk_type, DISK_TYPE_NONE))
        return "disk_type " + std::to_string(seen.disk_type);
    // SATA is also the interface of a SATA disk whose link speed is unknown.
    const bool sata_speed_unknown =
        seen.inter_type == DISK_INTERFACE_SATA &&
        (reference.inter_type == DISK_INTERFACE_SATA2 || reference.inter_type == DISK_INTERFACE_SATA3);
    if (!same_or(seen.inter_type, reference.inter_type, DISK_INTERFACE_NONE) && !sata_speed_unknown)
        return "inter_type " + std::to_string(seen.inter_type);
    if (!same_or(seen.rpm, reference.rpm, 0u))
        return "rpm " + std::to_string(seen.rpm);
    if (seen.sectors_num != reference.sectors_num || seen.sector_size != reference.sector_size ||
        seen.total_size_MiB != reference.total_size_MiB)
        return "size " + std::to_string(seen.sectors_num) + "x" + std::to_string(seen.sector_size);
    if (seen.partition_nums != reference.partition_nums)
        return "partition_nums " + std::to_string(seen.partition_nums);
    if (!same_or(seen.uuid, reference.uuid, none))
        return "uuid " + seen.uuid.value_or("");
    if (seen.mounted != reference.mounted || seen.mount_path != reference.mount_path)
        return "mounted " + std::to_string(seen.mounted) + " at " + seen.mount_path.value_or("");
    if (!same_or(seen.format, reference.format, DISK_FMT_UNKNOW))
        return "format " + std::to_string(seen.format);
    if (!same_or(seen.part_type, reference.part_type, DISK_PART_UNKNOW))
        return "part_type " + std::to_string(seen.part_type);
    return {};
}

} // namespace zu::test
