// SPDX-License-Identifier: MIT
#pragma once

#include "zudiskinfo/bus_path.h"
#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// Sets the record's disk_type, inter_type and rpm from the disk's facts, as
// libzudiskinfo(3) writes the rules out ("Where each field comes from").
void classification_rules(const DeviceFacts &facts, DiskRecord &record);

// What the rules look at of a disk, for the gatherer to read that and no
// more; each asks only facts read before the ones it decides on.

// The bus a disk is classified by: its place in sysfs, else the bus its udev
// entry names (ID_BUS).
Bus classified_bus(const DeviceFacts &facts) noexcept;
// Whether the kernel's `removable` is looked at: for a USB disk, whose
// removable media are a flash drive's.
bool looks_at_removable(const DeviceFacts &facts) noexcept;
// Whether queue/rotational is looked at: for a disk whose type its rotation
// tells, when neither udev nor sysfs gave a rotation rate.
bool looks_at_rotational(const DeviceFacts &facts) noexcept;

} // namespace zu::zudiskinfo
