// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace zu::disksources {

// What a device holds, as the udev database records it (what udev's blkid
// builtin wrote) and as libblkid reads it from the device's own sectors, in
// the values and spelling udev uses for both (ID_PART_ENTRY_TYPE "0x83" or a
// GPT type GUID in lower case, ...). A fact not found is nullopt.
struct Signatures {
    std::optional<std::string> fs_type;    // "ext4", "vfat", "swap"
    std::optional<std::string> fs_version; // "FAT16", "1.0"
    std::optional<std::string> fs_uuid;
    std::optional<std::string> table_uuid; // a whole disk's partition table's
    // A partition's entry in its disk's table.
    std::optional<std::string> entry_scheme; // the table it is in: "dos", "gpt"
    std::optional<std::string> entry_type;   // "0x5", "0fc63daf-8483-4772-8e79-3d69d8477de4"
    std::optional<std::string> entry_number; // "1", "5"
};

// One fact of them.
using SignatureFact = std::optional<std::string> Signatures::*;

// Each fact with its name in libblkid's results and in the udev database.
struct FactName {
    SignatureFact fact;
    const char *blkid;
    const char *udev;
};
inline constexpr FactName fact_names[] = {
    {&Signatures::fs_type, "TYPE", "ID_FS_TYPE"},
    {&Signatures::fs_version, "VERSION", "ID_FS_VERSION"},
    {&Signatures::fs_uuid, "UUID", "ID_FS_UUID"},
    {&Signatures::table_uuid, "PTUUID", "ID_PART_TABLE_UUID"},
    {&Signatures::entry_scheme, "PART_ENTRY_SCHEME", "ID_PART_ENTRY_SCHEME"},
    {&Signatures::entry_type, "PART_ENTRY_TYPE", "ID_PART_ENTRY_TYPE"},
    {&Signatures::entry_number, "PART_ENTRY_NUMBER", "ID_PART_ENTRY_NUMBER"},
};

// The udev database's name of `fact`.
constexpr const char *udev_name(SignatureFact fact) noexcept
{
    for (const FactName &name : fact_names)
        if (name.fact == fact)
            return name.udev;
    return nullptr;
}

} // namespace zu::disksources
