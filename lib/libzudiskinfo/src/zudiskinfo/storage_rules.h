// SPDX-License-Identifier: MIT
#pragma once

#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// Sets the record's uuid, mounted, mount_path, format and part_type from the
// device's facts, as libzudiskinfo(3) writes the rules out ("Where each field
// comes from").
void storage_rules(const DeviceFacts &facts, DiskRecord &record);

// The signatures looked at, of a whole disk and of a partition, for the
// gatherer to ask a udev entry for those alone: a disk's kind needs no
// table entry, a partition's uuid no table's.
inline constexpr zu::disksources::SignatureFact whole_disk_signatures[] = {&Signatures::fs_type, &Signatures::fs_version,
                                                                           &Signatures::fs_uuid, &Signatures::table_uuid};
inline constexpr zu::disksources::SignatureFact partition_signatures[] = {
    &Signatures::fs_type,      &Signatures::fs_version, &Signatures::fs_uuid,
    &Signatures::entry_scheme, &Signatures::entry_type, &Signatures::entry_number};

// Whether the mount is looked for among file systems spanning devices, by
// what their sources name (MountFacts::source_devices,
// DeviceFacts::btrfs_members), for the gatherer to read those only then:
// when facts.mounts holds no mount of the device's own number.
bool looks_at_spanning_sources(const DeviceFacts &facts) noexcept;

} // namespace zu::zudiskinfo
