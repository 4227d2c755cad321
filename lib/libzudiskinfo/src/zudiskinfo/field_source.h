// SPDX-License-Identifier: MIT
#pragma once

// Where a field of a record came from, or why it is unknown, as the rule
// that decided it says: one byte beside each field (DiskRecord::from), set
// by the rules files, which alone know which fact won. The debug trace
// (record_trace.h) names them; nothing else reads them, and nothing is
// built from them unless the trace is asked for.

#include <cstdint>

namespace zu::zudiskinfo {

enum class Source : uint8_t {
    unset,     // no rule said (a rule that forgets its field shows in the trace tests)
    none_knew, // none of the field's sources knew it (the entry's and the bus's part: record_trace.h)

    // sysfs, the kernel's own
    kernel_name,
    sysfs_size,                // `size`, in 512-byte units
    sysfs_size_and_block_size, // `size` counted in the disk's queue/logical_block_size
    sysfs_logical_block_size,
    sysfs_partitions, // the disk's entries that hold a `partition`
    a_partition,      // a partition holds no partitions of its own

    // the disk's udev entry, by key
    udev_vendor_from_database,
    udev_vendor_enc,
    udev_vendor,
    udev_model_enc,
    udev_model,
    udev_scsi_serial,
    udev_serial_short,
    udev_rotation_rate,
    udev_ata_sata,
    udev_bus,
    // the hardware database's name of the disk's PCI vendor
    hwdb_pci_vendor,

    // sysfs identity files (sysfs_identity.h)
    ata_identify,      // the drive's IDENTIFY data (model, serial, word 217, SATA or not)
    scsi_vendor,       // device/vendor
    scsi_model,        // device/model
    vpd_serial,        // device/vpd_pg80
    vpd_rotation_rate, // device/vpd_pgb1
    usb_serial,        // the USB device's serial
    nvme_model,        // device/model of the controller or subsystem
    nvme_serial,       // device/serial of the controller or subsystem
    nvme_transport,    // the controller's transport
    mmc_name,          // device/name
    mmc_serial,        // device/serial
    mmc_manfid,        // device/manfid, named by device/type's table
    virtio_serial,     // the disk's serial
    sata_link_speed,   // the ATA link's sata_spd

    // the bus a disk is classified by
    bus_path,    // the disk's place in sys/devices
    bus_unknown, // neither its place nor its udev entry tells one

    // classification rules
    by_bus,               // the bus alone tells it (NVMe, SD/eMMC, SAS, SATA of no known speed)
    virtual_transport,    // behind an emulated controller: the guest cannot know
    scsi_peripheral_type, // device/type: not a disk (a CD/DVD drive)
    scsi_peripheral_type_unreadable,
    sysfs_removable, // a USB disk's removable media: a flash drive
    removable_unreadable,
    sysfs_rotational,  // queue/rotational, where no rotation rate is known
    no_rotation_facts, // no rate, and no queue/rotational to read
    bus_tells_no_kind, // a bus whose disks' kind nothing tells (virtio, Xen, loop, dm...)
    bus_tells_no_interface,
    nvme_pci_path, // no transport attribute: a PCI function above the controller
    no_rotation_rate,

    // storage rules: the device's signatures (its udev entry or libblkid, as
    // DeviceFacts::media says), its mounts, its holders
    signature_fs_type,
    signature_fs_uuid,
    signature_table_uuid,
    signature_raid_member, // an md superblock (linux_raid_member)
    signature_entry,       // the partition's entry in its disk's table
    no_fs_type,            // the signatures were read and name no file system
    no_fs_uuid,            // ... no UUID of the device's own (a partition never takes its disk's table's)
    no_table_uuid,         // ... neither a file system nor a table id on a whole disk
    no_partition_entry,    // ... no entry of the partition in its disk's table
    media_not_read,        // no signatures: DeviceFacts::media says why
    no_media,              // size 0: whatever an entry says is left from media gone
    other_scheme,          // a table of a scheme without the kinds of the record
    mount_own_number,      // DiskRecord::mount_line of the device's number
    mount_spanning_source, // DiskRecord::mount_line of a file system spanning devices
    mount_type,            // the type the kernel mounted it with (DiskRecord::mount_line)
    no_mount_line,         // no line of the table counts
    no_mount_table,        // no table at all (no /proc)
    whole_disk,
    md_holder, // holders/md*
};

// A value a rule decided, and what decided it.
template <typename T>
struct Decided {
    T value;
    Source source;
};

// The source of each field of a record, and of the bus it was classified by.
struct FieldSources {
    Source name = Source::unset, vendor = Source::unset, model = Source::unset, serial = Source::unset;
    Source disk_type = Source::unset, inter_type = Source::unset, rpm = Source::unset;
    Source sectors_num = Source::unset, sector_size = Source::unset, total_size_MiB = Source::unset;
    Source partition_nums = Source::unset, uuid = Source::unset, mounted = Source::unset;
    Source format = Source::unset, part_type = Source::unset;
    Source bus = Source::unset;
    // The mount counted (mount_own_number, mount_spanning_source,
    // mount_type): its place in DeviceFacts::mounts; -1 for none.
    int32_t mount_line = -1;
};

} // namespace zu::zudiskinfo
