// SPDX-License-Identifier: MIT
#pragma once

#include "device_facts.h"
#include "record.h"
#include "zu/disksources/udev_database.h"

namespace zu::diskinfo {

// The keys of the device's udev entry storage_rules() reads: the file
// system, and a whole disk's table id or a partition's entry in its disk's
// table.
zu::disksources::KeyNames storage_udev_keys(bool is_partition);

// Sets the record's uuid, mounted, mount_path, format and part_type from the
// device's udev entry when there is one and the device is not of size 0,
// else from what the probe read
// (DeviceFacts::probed); with neither they stay unknown. The mount is the
// device's (device_mount.h), none when it is not mounted. The rules are
// written once, in libzudiskinfo(3) ("Where each field comes from",
// lib/libzudiskinfo/libzudiskinfo.3), which a change to them changes with
// them.
void storage_rules(const DeviceFacts &facts, DiskRecord &record);

} // namespace zu::diskinfo
