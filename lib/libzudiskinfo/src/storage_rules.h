// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "libzudiskinfo.h"
#include "zu/disksources/mount_table.h"
#include "zu/disksources/udev_database.h"
#include "zu/fs/dir.h"

namespace zu::diskinfo {

// What the caller knows of a device when it asks for its storage fields.
struct StorageDevice {
    dev_t devnum = 0;
    bool is_partition = false;
    const zu::disksources::Properties *udev = nullptr; // null when the udev database has no entry
    bool may_probe = false;           // false: size 0, removable without media, optical, floppy
    std::string devnode;              // "dev/sda1", relative to the root, for probing
    bool md_member = false;           // the kernel lists an md array among its holders
    const std::vector<zu::disksources::MountEntry> *mounts = nullptr; // null: mount state unknown, not mounted
};

// The partition and file-system fields of a disk record.
struct StorageFields {
    std::optional<std::string> uuid;
    bool mounted = false;
    std::optional<std::string> mount_path;
    zuv_disk_format format = DISK_FMT_NONE;
    zuv_disk_partition_type part_type = DISK_PART_UNKNOW;
};

// Fills the fields from the udev entry when there is one, else, when
// may_probe, from libblkid; with neither they stay unknown. The rules:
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
//   mounted,    the first whole mount of the device in the mount table, else
//   mount_path  its first bind mount of a sub-tree (a container's view of a
//               host disk); none: 0 and no path.
//   part_type   whole disk -> DISK. A partition: RAID for MBR type 0xfd, the
//               GPT Linux RAID type a19d880f-05fc-4d3b-a006-743f0f84911e or
//               an md member; else EXT for MBR types 0x05, 0x0f, 0x85; else
//               LOGIC for an MBR entry numbered 5 or more; else MASTER for an
//               MBR entry 1 to 4 and every GPT entry; else UNKNOW (another
//               scheme, or the entry unknown).
StorageFields storage_fields(const zu::fs::Dir &root, const StorageDevice &query);

} // namespace zu::diskinfo
