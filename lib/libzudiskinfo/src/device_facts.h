// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bus_path.h"
#include "sysfs_identity.h"
#include "zu/disksources/mount_table.h"
#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"
#include "zu/fs/dir.h"
#include "zu/fs/result.h"

namespace zu::diskinfo {

// Where the facts that sysfs does not hold are taken from; borrowed for the
// call.
struct FactSources {
    zu::disksources::UdevDatabase &udev;
    zu::disksources::SignatureProbe &signatures;
    const zu::disksources::MountTable &mounts;
};

// Every fact a record is made from, gathered first (sysfs, the udev entries,
// the hardware database, the probe, the mount table); the rules that decide
// the record's fields (record_of(), describe.h) are pure functions of it.
// A partition's identity and classification facts are its disk's.
struct DeviceFacts {
    std::string name; // kernel name
    dev_t devnum = 0;
    bool is_partition = false;

    // The device's `size` in the kernel's 512-byte units, and its disk's
    // logical block size.
    uint64_t size_units = 0;
    uint32_t sector_size = 512;
    uint32_t partition_count = 0; // a whole disk's partitions

    // Where the disk sits and what sysfs tells of it.
    BusPath where;
    SysfsIdentity sysfs;
    // The kernel's `removable` of a USB disk: false when it has none, nullopt
    // when it could not be read; not read for other buses.
    std::optional<bool> removable = false;
    // queue/rotational, read only when classification looks at it.
    std::optional<bool> rotational;

    // The device's udev entry (a disk's identity and storage keys, a
    // partition's storage keys), and a partition's disk's entry (identity
    // keys); none when the database has none.
    std::optional<zu::disksources::Properties> udev;
    std::optional<zu::disksources::Properties> disk_udev;
    // The hardware database's name for the disk's PCI vendor, looked up only
    // where the udev entry names no vendor from it.
    std::optional<std::string> hwdb_vendor;

    // Whether the device's own sectors may be read (media of a size, not an
    // optical or floppy drive), and what the probe read there when it was
    // asked (no udev entry) and could tell.
    bool may_probe = false;
    std::optional<zu::disksources::ProbeResult> probed;
    bool md_member = false; // a partition an md array holds
    // The mount the device counts as mounted at (device_mount.h).
    std::optional<zu::disksources::MountEntry> mount;

    // The entry identity is taken from: the disk's.
    const zu::disksources::Properties *identity_udev() const noexcept
    {
        const auto &entry = is_partition ? disk_udev : udev;
        return entry ? &*entry : nullptr;
    }
};

// The facts of the block device `name` below `root`, read in one pass, each
// read only where a rule will look at it; fails as describe() (describe.h)
// says, and with EAGAIN when the disk's media (its `diskseq`) or the device
// number changed while they were read.
zu::fs::Result<DeviceFacts> gather_facts(const zu::fs::Dir &root, std::string_view name, const FactSources &sources);

} // namespace zu::diskinfo
