// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "libzudiskinfo.h"
#include "zu/disksources/mount_table.h"
#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"

namespace zu::diskinfo {

// The device whose storage fields are asked for, as the caller knows it.
struct StorageDevice {
    dev_t devnum = 0;
    bool is_partition = false;
    bool may_probe = false;  // false: size 0, removable without media, optical, floppy
    std::string devnode;     // "dev/sda1", relative to the root, for probing
    bool md_member = false;  // the kernel lists an md array among its holders
    // A partition's disk and slot, for the probe to read its entry; none for
    // a whole disk, or when the probe is not to be asked.
    std::optional<zu::disksources::PartitionOnDisk> disk;
};

// The partition and file-system fields of a disk record.
struct StorageFields {
    std::optional<std::string> uuid;
    bool mounted = false;
    std::optional<std::string> mount_path;
    zuv_disk_format format = DISK_FMT_NONE;
    zuv_disk_partition_type part_type = DISK_PART_UNKNOW;
};

// Fills the fields from the device's udev entry `udev` when there is one
// (null: none), else, when may_probe, from what `probe` reads; with neither
// they stay unknown. `mount` is the device's mount (device_mount.h), null when
// it is not mounted or the mount state is unknown. The rules:
//
//   uuid        the file system's UUID (ID_FS_UUID) when the device holds a
//               file system (or other signature) directly; else, for a whole
//               disk, its partition table's UUID (ID_PART_TABLE_UUID); else
//               unknown. A partition's ID_PART_TABLE_* are its disk's (udev
//               copies them down), so a partition never takes them.
//   format      ext2, ext3, ext4 -> DISK_FMT_EXT2/3/4; ntfs -> NTFS;
//               vfat -> FAT16 or FAT32 by the FAT width libblkid derives from
//               the cluster count (ID_FS_VERSION), VFAT for FAT12 or no
//               version; any other type -> UNKNOW; no type -> NONE. When
//               neither udev nor a probe can tell (no entry, the node not
//               readable): the type of the device's mount (ntfs3 -> NTFS),
//               else UNKNOW for a device that may hold one, NONE for one
//               that is not read (no media, size 0, optical, floppy).
//   mounted,    the mount the device counts as mounted at (device_mount.h):
//   mount_path  the first whole mount of it, else its first bind mount of a
//               sub-tree (a container's view of a host disk), else that of a
//               btrfs or bcachefs it is a member of; none: 0 and no path.
//   part_type   whole disk -> DISK. A partition: RAID for MBR type 0xfd, the
//               GPT Linux RAID type a19d880f-05fc-4d3b-a006-743f0f84911e or
//               an md member; else EXT for MBR types 0x05, 0x0f, 0x85; else
//               LOGIC for an MBR entry numbered 5 or more; else MASTER for an
//               MBR entry 1 to 4 and every GPT entry; else UNKNOW (another
//               scheme, or the entry unknown).
StorageFields storage_fields(const StorageDevice &device, const zu::disksources::Properties *udev,
                             const zu::disksources::MountEntry *mount,
                             zu::disksources::SignatureProbe &probe);

} // namespace zu::diskinfo
