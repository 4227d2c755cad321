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
    bool empty = false;      // size 0: it holds nothing, whatever its udev entry says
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

// The keys of the device's udev entry storage_fields() reads: the file
// system, and a whole disk's table id or a partition's entry in its disk's
// table.
zu::disksources::KeyNames storage_udev_keys(bool is_partition);

// Fills the fields from the device's udev entry `udev` when there is one
// (null: none) and the device is not empty, else, when may_probe, from what
// `probe` reads; with neither they stay unknown. `mount` is the device's mount (device_mount.h), null when
// it is not mounted or the mount state is unknown. The rules for uuid,
// mounted, mount_path, format and part_type are written once, in
// libzudiskinfo(3) ("Where each field comes from",
// lib/libzudiskinfo/libzudiskinfo.3), which a change to them changes with
// them.
StorageFields storage_fields(const StorageDevice &device, const zu::disksources::Properties *udev,
                             const zu::disksources::MountEntry *mount,
                             zu::disksources::SignatureProbe &probe);

} // namespace zu::diskinfo
