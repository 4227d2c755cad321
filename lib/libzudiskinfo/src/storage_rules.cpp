// SPDX-License-Identifier: MIT
// The partition and file-system fields of a disk record.

#include "storage_rules.h"

#include <strings.h>

#include "device_string.h"
#include "zu/disksources/signature_probe.h"
#include "zu/fs/strict_number.h"

namespace zu::diskinfo {
namespace {

using zu::disksources::FactName;
using zu::disksources::fact_names;
using zu::disksources::MountEntry;
using zu::disksources::ProbeResult;
using zu::disksources::Properties;
using zu::disksources::property_value;

constexpr std::string_view linux_raid_guid = "a19d880f-05fc-4d3b-a006-743f0f84911e";

constexpr const char *udev_name(std::optional<std::string> ProbeResult::*fact)
{
    for (const FactName &name : fact_names)
        if (name.fact == fact)
            return name.udev;
    return nullptr;
}

// What format_of(), uuid_of() and kind_of() look at, and nothing else: a
// disk's kind needs no table entry, a partition's uuid no table id.
constexpr const char *whole_disk_keys[] = {
    udev_name(&ProbeResult::fs_type), udev_name(&ProbeResult::fs_version),
    udev_name(&ProbeResult::fs_uuid), udev_name(&ProbeResult::pt_uuid)};
constexpr const char *partition_keys[] = {
    udev_name(&ProbeResult::fs_type),           udev_name(&ProbeResult::fs_version),
    udev_name(&ProbeResult::fs_uuid),           udev_name(&ProbeResult::part_entry_scheme),
    udev_name(&ProbeResult::part_entry_type),   udev_name(&ProbeResult::part_entry_number)};

// The udev database names the same facts libblkid finds (its blkid builtin
// wrote them); one shape for both sources.
ProbeResult facts_from_udev(const Properties &udev)
{
    ProbeResult facts;
    for (const FactName &name : fact_names) {
        std::string_view value = property_value(udev, name.udev);
        if (!value.empty())
            facts.*name.fact = std::string(value);
    }
    return facts;
}

// `type` as udev and libblkid name file systems, or as the kernel names the
// driver of a mount; `version` as libblkid gives it (empty when unknown).
zuv_disk_format format_of_type(std::string_view type, std::string_view version)
{
    if (type == "ext2")
        return DISK_FMT_EXT2;
    if (type == "ext3")
        return DISK_FMT_EXT3;
    if (type == "ext4")
        return DISK_FMT_EXT4;
    if (type == "ntfs" || type == "ntfs3") // the kernel's newer NTFS driver mounts as "ntfs3"
        return DISK_FMT_NTFS;
    if (type == "vfat") {
        // libblkid derives the FAT width from the cluster count, as FAT does.
        if (version == "FAT32")
            return DISK_FMT_FAT32;
        if (version == "FAT16")
            return DISK_FMT_FAT16;
        return DISK_FMT_VFAT;
    }
    return DISK_FMT_UNKNOW;
}

zuv_disk_format format_of(const ProbeResult &facts)
{
    if (!facts.fs_type)
        return DISK_FMT_NONE;
    return format_of_type(*facts.fs_type, facts.fs_version.value_or(""));
}

std::optional<std::string> uuid_of(const ProbeResult &facts, bool is_partition)
{
    if (facts.fs_type || facts.fs_uuid)
        return facts.fs_uuid;
    if (is_partition)
        return std::nullopt;
    return facts.pt_uuid;
}

// "0x5" (udev and libblkid write MBR types in hex) -> 5.
std::optional<uint32_t> mbr_type(const std::string &type)
{
    if (type.size() < 3 || type[0] != '0' || (type[1] != 'x' && type[1] != 'X'))
        return std::nullopt;
    return zu::fs::parse_u32(std::string_view(type).substr(2), 16);
}

zuv_disk_partition_type kind_of(const ProbeResult *facts, bool is_partition, bool md_member)
{
    if (!is_partition)
        return DISK_PART_DISK;
    // mdadm puts its superblocks (0.90 and 1.x alike) in partitions of any
    // type; the signature says "RAID" whatever the table says.
    if (md_member || (facts && facts->fs_type == "linux_raid_member"))
        return DISK_PART_RAID;
    if (!facts || !facts->part_entry_scheme)
        return DISK_PART_UNKNOW;
    const std::string &scheme = *facts->part_entry_scheme;
    const std::string type = facts->part_entry_type.value_or("");
    if (scheme == "gpt") {
        if (type.size() == linux_raid_guid.size() &&
            ::strncasecmp(type.c_str(), linux_raid_guid.data(), type.size()) == 0)
            return DISK_PART_RAID;
        return DISK_PART_MASTER;
    }
    if (scheme != "dos")
        return DISK_PART_UNKNOW;
    auto code = mbr_type(type);
    if (code == 0xfdu)
        return DISK_PART_RAID;
    if (code == 0x05u || code == 0x0fu || code == 0x85u)
        return DISK_PART_EXT;
    auto number = zu::fs::parse_u32(facts->part_entry_number.value_or(""));
    if (!number || *number == 0)
        return DISK_PART_UNKNOW;
    return *number >= 5 ? DISK_PART_LOGIC : DISK_PART_MASTER;
}

} // namespace

zu::disksources::KeyNames storage_udev_keys(bool is_partition)
{
    if (is_partition)
        return partition_keys;
    return whole_disk_keys;
}

void storage_rules(const DeviceFacts &facts, DiskRecord &record)
{
    // A device of size 0 holds no file system or table: an entry saying one
    // is left from media no longer there (and no such device is probed).
    std::optional<ProbeResult> from_udev;
    if (facts.udev && facts.size_units > 0)
        from_udev = facts_from_udev(*facts.udev);
    const ProbeResult *found = from_udev ? &*from_udev : facts.probed ? &*facts.probed : nullptr;
    const MountEntry *mount = facts.mount ? &*facts.mount : nullptr;

    record.mounted = mount != nullptr;
    record.mount_path = mount ? std::optional<std::string>(mount->mount_point) : std::nullopt;
    record.uuid = std::nullopt;
    record.format = DISK_FMT_NONE;
    if (found) {
        record.format = format_of(*found);
        // udev writes a UUID in its "safe" form, as the probe gives it too;
        // either may still hold what is no printable text.
        if (auto uuid = uuid_of(*found, facts.is_partition))
            record.uuid = sanitize_device_string(*uuid);
    } else if (mount) {
        // Neither udev nor a probe could tell (no entry, the node not readable),
        // but the kernel names the driver that mounted the device.
        record.format = format_of_type(mount->fs_type, "");
    } else if (facts.may_probe) {
        // A device with media that could not be read: whether it holds a file
        // system is unknown, which is not the same as holding none.
        record.format = DISK_FMT_UNKNOW;
    }
    record.part_type = kind_of(found, facts.is_partition, facts.md_member);
}

} // namespace zu::diskinfo
