// SPDX-License-Identifier: MIT
#pragma once

#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// Sets the record's uuid, mounted, mount_path, format and part_type from the
// device's facts, as libzudiskinfo(3) writes the rules out ("Where each field
// comes from").
void storage_rules(const DeviceFacts &facts, DiskRecord &record);

// Whether the mount is looked for among file systems spanning devices, by
// what their sources name (MountFacts::source_devices,
// DeviceFacts::btrfs_members), for the gatherer to read those only then:
// when facts.mounts holds no mount of the device's own number.
bool looks_at_spanning_sources(const DeviceFacts &facts) noexcept;

} // namespace zu::zudiskinfo
