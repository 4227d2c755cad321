// SPDX-License-Identifier: MIT
// The partition and file-system fields of a disk record, and the mount it
// counts as mounted at.

#include "zudiskinfo/storage_rules.h"

#include <strings.h>

#include <algorithm>

#include "zu/disksources/mount_table.h"
#include "zu/fs/strict_number.h"

namespace zu::zudiskinfo {
namespace {

constexpr std::string_view linux_raid_guid = "a19d880f-05fc-4d3b-a006-743f0f84911e";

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

Decided<zuv_disk_format> format_of(const Signatures &found)
{
    if (!found.fs_type)
        return {DISK_FMT_NONE, Source::no_fs_type};
    return {format_of_type(*found.fs_type, found.fs_version.value_or("")), Source::signature_fs_type};
}

Decided<std::optional<std::string>> uuid_of(const Signatures &found, bool is_partition)
{
    if (found.fs_type || found.fs_uuid)
        return {found.fs_uuid, found.fs_uuid ? Source::signature_fs_uuid : Source::no_fs_uuid};
    if (is_partition)
        return {std::nullopt, Source::no_fs_uuid};
    return {found.table_uuid, found.table_uuid ? Source::signature_table_uuid : Source::no_table_uuid};
}

// "0x5" (udev and libblkid write MBR types in hex) -> 5.
std::optional<uint32_t> mbr_type(const std::string &type)
{
    if (type.size() < 3 || type[0] != '0' || (type[1] != 'x' && type[1] != 'X'))
        return std::nullopt;
    return zu::fs::parse_u32(std::string_view(type).substr(2), 16);
}

// `found` nullptr: the device's signatures are not known, for `unknown`.
Decided<zuv_disk_partition_type> kind_of(const Signatures *found, bool is_partition, bool md_member, Source unknown)
{
    if (!is_partition)
        return {DISK_PART_DISK, Source::whole_disk};
    // mdadm puts its superblocks (0.90 and 1.x alike) in partitions of any
    // type; the signature says "RAID" whatever the table says.
    if (md_member)
        return {DISK_PART_RAID, Source::md_holder};
    if (found && found->fs_type == "linux_raid_member")
        return {DISK_PART_RAID, Source::signature_raid_member};
    if (!found)
        return {DISK_PART_UNKNOW, unknown};
    if (!found->entry_scheme)
        return {DISK_PART_UNKNOW, Source::no_partition_entry};
    const std::string &scheme = *found->entry_scheme;
    const std::string type = found->entry_type.value_or("");
    if (scheme == "gpt") {
        if (type.size() == linux_raid_guid.size() && ::strncasecmp(type.c_str(), linux_raid_guid.data(), type.size()) == 0)
            return {DISK_PART_RAID, Source::signature_entry};
        return {DISK_PART_MASTER, Source::signature_entry};
    }
    if (scheme != "dos")
        return {DISK_PART_UNKNOW, Source::other_scheme};
    auto code = mbr_type(type);
    if (code == 0xfdu)
        return {DISK_PART_RAID, Source::signature_entry};
    if (code == 0x05u || code == 0x0fu || code == 0x85u)
        return {DISK_PART_EXT, Source::signature_entry};
    auto number = zu::fs::parse_u32(found->entry_number.value_or(""));
    if (!number || *number == 0)
        return {DISK_PART_UNKNOW, Source::signature_entry};
    return {*number >= 5 ? DISK_PART_LOGIC : DISK_PART_MASTER, Source::signature_entry};
}

// Among the mounts `counts` accepts, the one counted (FirstMount).
template <typename Counts>
const MountFacts *first_mount(const std::vector<MountFacts> &mounts, Counts &&counts)
{
    zu::disksources::FirstMount<const MountFacts *> first;
    for (const MountFacts &mount : mounts)
        if (counts(mount))
            first.offer(&mount, zu::disksources::mounts_whole_file_system(mount.root));
    return first.counted().value_or(nullptr);
}

// The mount the device counts as mounted at, as lsblk shows it: one of its
// own number; else, as a member of a file system spanning devices, a mount
// whose source names it or another member of that file system (btrfs
// sources name one member only); nullptr when it is not mounted.
Decided<const MountFacts *> device_mount(const DeviceFacts &facts)
{
    if (!looks_at_spanning_sources(facts))
        return {first_mount(facts.mounts, [&](const MountFacts &mount) { return mount.devnum == facts.devnum; }),
                Source::mount_own_number};
    const auto member = [&](dev_t devnum) {
        return devnum == facts.devnum ||
               std::find(facts.btrfs_members.begin(), facts.btrfs_members.end(), devnum) != facts.btrfs_members.end();
    };
    return {first_mount(facts.mounts,
                        [&](const MountFacts &mount) {
                            return std::any_of(mount.source_devices.begin(), mount.source_devices.end(), member);
                        }),
            Source::mount_spanning_source};
}

} // namespace

bool looks_at_spanning_sources(const DeviceFacts &facts) noexcept
{
    return std::none_of(facts.mounts.begin(), facts.mounts.end(),
                        [&](const MountFacts &mount) { return mount.devnum == facts.devnum; });
}

void storage_rules(const DeviceFacts &facts, DiskRecord &record)
{
    // A device of size 0 holds no file system or table: an entry saying one
    // is left from media no longer there (and no such device is probed).
    const Signatures *found = facts.signatures && facts.size_units > 0 ? &*facts.signatures : nullptr;
    const auto counted = device_mount(facts);
    const MountFacts *mount = counted.value;
    // Why there are no signatures to go by.
    const Source unread = facts.size_units == 0 ? Source::no_media : Source::media_not_read;

    record.mounted = mount != nullptr;
    record.mount_path = mount ? std::optional<std::string>(mount->mount_point) : std::nullopt;
    record.from.mounted = mount ? counted.source : facts.no_mount_table ? Source::no_mount_table : Source::no_mount_line;
    record.from.mount_line = mount ? static_cast<int32_t>(mount - facts.mounts.data()) : -1;
    record.uuid = std::nullopt;
    record.from.uuid = unread;
    record.format = DISK_FMT_NONE;
    record.from.format = unread;
    if (found) {
        const auto format = format_of(*found);
        auto uuid = uuid_of(*found, facts.is_partition);
        record.format = format.value;
        record.from.format = format.source;
        record.uuid = std::move(uuid.value);
        record.from.uuid = uuid.source;
    } else if (mount) {
        // Neither udev nor a probe could tell (no entry, the node not readable),
        // but the kernel names the driver that mounted the device.
        record.format = format_of_type(mount->fs_type, "");
        record.from.format = Source::mount_type;
    } else if (facts.size_units > 0) {
        // Media that nothing read (the node could not be, or an optical or
        // floppy drive, which is never probed): whether they hold a file
        // system is unknown, which is not the same as holding none.
        record.format = DISK_FMT_UNKNOW;
    }
    const auto kind = kind_of(found, facts.is_partition, facts.md_member, unread);
    record.part_type = kind.value;
    record.from.part_type = kind.source;
}

} // namespace zu::zudiskinfo
