// SPDX-License-Identifier: MIT
#pragma once

// The enumerators of a disk record by name, as tests print and compare them.

#include "libzudiskinfo.h"

namespace zu::test {

// Four independent switches turn a record's enum values into the enumerators' own spellings. Each
// returns a string literal, so the caller frees nothing and the pointer stays good for the whole
// run. No switch has a default label, which lets a compiler that checks enum switches point out an
// enumerator left without a case.
inline const char *disk_type_name(zuv_disk_type type)
{
    switch (type) {
    case DISK_TYPE_HDD:
        return "DISK_TYPE_HDD";
    case DISK_TYPE_SSD:
        return "DISK_TYPE_SSD";
    case DISK_TYPE_HHD:
        return "DISK_TYPE_HHD";
    case DISK_TYPE_FLASH:
        return "DISK_TYPE_FLASH";
    case DISK_TYPE_NONE:
        return "DISK_TYPE_NONE";
    }
    // Reached only by a value that matches no case, such as a number cast to the enum; the result
    // is still a printable string, not null.
    return "?";
}

inline const char *inter_type_name(zuv_disk_interface_type type)
{
    switch (type) {
    case DISK_INTERFACE_SATA:
        return "DISK_INTERFACE_SATA";
    case DISK_INTERFACE_SATA2:
        return "DISK_INTERFACE_SATA2";
    case DISK_INTERFACE_SATA3:
        return "DISK_INTERFACE_SATA3";
    case DISK_INTERFACE_mSATA:
        return "DISK_INTERFACE_mSATA";
    case DISK_INTERFACE_SAS:
        return "DISK_INTERFACE_SAS";
    case DISK_INTERFACE_M2:
        return "DISK_INTERFACE_M2";
    case DISK_INTERFACE_NVMe:
        return "DISK_INTERFACE_NVMe";
    case DISK_INTERFACE_PCIE:
        return "DISK_INTERFACE_PCIE";
    case DISK_INTERFACE_NONE:
        return "DISK_INTERFACE_NONE";
    }
    return "?";
}

// DISK_FMT_UNKNOW and DISK_FMT_NONE are separate values and keep separate names, so a comparison
// of names tells them apart.
inline const char *format_name(zuv_disk_format format)
{
    switch (format) {
    case DISK_FMT_UNKNOW:
        return "DISK_FMT_UNKNOW";
    case DISK_FMT_FAT16:
        return "DISK_FMT_FAT16";
    case DISK_FMT_FAT32:
        return "DISK_FMT_FAT32";
    case DISK_FMT_VFAT:
        return "DISK_FMT_VFAT";
    case DISK_FMT_NTFS:
        return "DISK_FMT_NTFS";
    case DISK_FMT_EXT2:
        return "DISK_FMT_EXT2";
    case DISK_FMT_EXT3:
        return "DISK_FMT_EXT3";
    case DISK_FMT_EXT4:
        return "DISK_FMT_EXT4";
    case DISK_FMT_NONE:
        return "DISK_FMT_NONE";
    }
    return "?";
}

inline const char *part_type_name(zuv_disk_partition_type type)
{
    switch (type) {
    case DISK_PART_DISK:
        return "DISK_PART_DISK";
    case DISK_PART_MASTER:
        return "DISK_PART_MASTER";
    case DISK_PART_EXT:
        return "DISK_PART_EXT";
    case DISK_PART_LOGIC:
        return "DISK_PART_LOGIC";
    case DISK_PART_RAID:
        return "DISK_PART_RAID";
    // The text copies the enumerator letter for letter; a rename in the enum has to be made in
    // both lines.
    case DISK_PART_UNKNOW:
        return "DISK_PART_UNKNOW";
    }
    return "?";
}

} // namespace zu::test
