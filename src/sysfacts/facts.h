// SPDX-License-Identifier: MIT
#pragma once

// What sysfacts reports, gathered whole before anything is written:
// hostprobe's six facts, and for each disk of the list its record (or why
// there is none) and its partitions' records. A record is copied and
// released before the next is asked for, as the other programs do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zu::sysfacts {

struct SystemFacts {
    std::string architecture;
    std::string system_name;
    std::string kernel_version;
    std::string system_version;
    std::string system_version_verbose;
    std::string serial_number;
};

// A string of a record; std::nullopt where the record holds NULL.
using Field = std::optional<std::string>;

// The sixteen fields of a zuv_diskinfo. An enumeration keeps the 4-byte
// value the record holds, which may be one the header does not name.
struct Record {
    std::string name;
    Field vendor, model, serial;
    uint32_t disk_type = 0, inter_type = 0, rpm = 0;
    uint64_t sectors_num = 0;
    uint32_t sector_size = 0;
    float total_size_MiB = 0;
    uint32_t partition_nums = 0;
    Field uuid;
    int16_t mounted = 0;
    Field mount_path;
    uint32_t format = 0, part_type = 0;
};

// A disk of the list, or one of its partitions.
struct Device {
    std::string name; // as the list holds it, or the partition's kernel name
    std::optional<Record> record;
    int error = 0; // errno of the failed record (0 if the library set none)
};

struct Disk {
    Device device;
    // Its partitions in the order of their numbers; std::nullopt when they
    // were not asked for, when the disk has no record, or when the kernel's
    // list of them could not be read.
    std::optional<std::vector<Device>> partitions;
};

SystemFacts gather_system();

// Every disk of the list, in its order, with its partitions when asked for.
// std::nullopt, with errno set, when the list cannot be had.
std::optional<std::vector<Disk>> gather_disks(bool with_partitions);

// The errno value by its name ("ENOENT"), and what it means for a record,
// as libzudiskinfo.h gives it.
std::string errno_name(int error);
std::string record_failure(int error);

// The lowercase word of each enumerator, the UNKNOW ones spelt out; a value
// that no enumerator has is "unknown".
const char *disk_type_word(uint32_t value);
const char *inter_type_word(uint32_t value);
const char *format_word(uint32_t value);
const char *part_type_word(uint32_t value);

} // namespace zu::sysfacts
