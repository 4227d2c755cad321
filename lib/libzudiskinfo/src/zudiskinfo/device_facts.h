// SPDX-License-Identifier: MIT
#pragma once

// Every fact a disk record is made from, as plain values: gather_facts()
// (gather_facts.h) reads them all first, then the rules (record_of(),
// make_record.h) decide the record's fields from them alone. Nothing here reads
// or knows where a fact was read.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zu/disksources/signature_probe.h"
#include "zudiskinfo/bus_path.h"
#include "zudiskinfo/field_source.h"

namespace zu::zudiskinfo {

// A fact whose absence says something of its own (a fixed disk has no
// `removable`, a device off any SCSI bus no device/type): its value; none
// (value nullopt); or one that is there but could not be read or is garbled
// (`unreadable`), which is not the same as none.
template <typename T>
struct MaybeUnreadable {
    std::optional<T> value;
    bool unreadable = false;
};

// What sysfs tells of a disk's identity, bus by bus; every string sanitised
// (device_string.h). Each is nullopt where the disk's bus has no such file,
// or it could not be read. Beside each string and the rotation rate, the
// file it was read from, which the rules hand on (field_source.h).
struct SysfsIdentity {
    std::optional<std::string> vendor, model, serial;
    std::optional<uint16_t> rotation_rate;     // rotation_rate.h coding
    bool hybrid = false;                       // the drive says it is a hybrid
    bool parallel_ata = false;                 // a libata drive that is not SATA
    std::optional<std::string> sata_speed;     // the link's "6.0 Gbps"
    std::optional<std::string> nvme_transport; // "pcie", "tcp", "rdma", "fc", "loop"
    // The modalias of the PCI function a disk sits on (NVMe over PCIe,
    // virtio-blk), for the hardware database's name of its vendor.
    std::optional<std::string> pci_modalias;
    // The SCSI peripheral device type (device/type) of a disk on a SCSI bus
    // (SAS, USB, libata's SCSI face): 0 a disk, 5 a CD/DVD drive, ...
    MaybeUnreadable<uint32_t> peripheral_type;
    // Last, in what would be padding: the structure is no larger for them.
    Source vendor_from = Source::unset, model_from = Source::unset, serial_from = Source::unset;
    Source rotation_rate_from = Source::unset;
};

// What the disk's udev entry records of its identity (a partition's disk's
// entry), each string sanitised and the _ENC ones decoded first; all unknown
// when the database has no entry.
struct UdevIdentity {
    std::optional<std::string> vendor_from_database;      // ID_VENDOR_FROM_DATABASE
    std::optional<std::string> vendor_enc, vendor;        // ID_VENDOR_ENC, ID_VENDOR
    std::optional<std::string> model_enc, model;          // ID_MODEL_ENC, ID_MODEL
    std::optional<std::string> scsi_serial, serial_short; // ID_SCSI_SERIAL, ID_SERIAL_SHORT
    // ID_ATA_ROTATION_RATE_RPM in rotation_rate.h coding (udev writes 0 for a
    // non-rotating drive).
    std::optional<uint16_t> rotation_rate;
    Bus bus = Bus::Unknown; // ID_BUS
    // ID_ATA_SATA=1: udev's ata_id found a SATA drive, also through a
    // SCSI-to-ATA translation (a RAID controller's pass-through disk, a disk
    // handed to a guest whole).
    bool sata = false;
};

// What a device holds (zu/disksources/signatures.h), as DeviceFacts keeps
// it: its UUIDs sanitised (device_string.h).
using zu::disksources::Signatures;

// A line of the mount table that may be the device's mount: one of its own
// device number, or one of a file system spanning devices.
struct MountFacts {
    dev_t devnum = 0;        // the number the table lists it under
    std::string root;        // the directory of the file system mounted: "/" for all of it
    std::string mount_point; // unescaped
    std::string fs_type;     // "ext4", "btrfs"
    // For a file system spanning devices, when the table lists no mount of
    // the device's own number: the block devices its source names (every
    // member bcachefs joins with ':', the one btrfs shows), each named by
    // kernel name, device-mapper name or any path to its node.
    std::vector<dev_t> source_devices;
};

// The unit of a block device's `size`, whatever its logical block size.
inline constexpr uint64_t kernel_sector = 512;

// Whether a device's udev entry was there to be taken.
enum class EntryFound : uint8_t {
    none, // the database has none (no udevd, or not processed yet)
    current,
    other_media, // written for media before the disk's current ones (entry_of_media())
};

// How a device's signatures were had, or why there are none.
enum class MediaRead : uint8_t {
    udev_entry,          // the device's own entry
    probed,              // libblkid read them
    not_probed_no_media, // size 0
    not_probed_floppy,   // never woken for a probe
    not_probed_optical,
    probe_missed, // the probe could not tell
};

// One block device's facts. A partition's identity and classification facts
// are its disk's.
struct DeviceFacts {
    std::string name; // kernel name
    dev_t devnum = 0;
    bool is_partition = false;

    // The device's `size` in kernel_sector units, and its disk's logical
    // block size.
    uint64_t size_units = 0;
    uint32_t sector_size = 512;
    uint32_t partition_count = 0; // a whole disk's partitions

    // Where the disk sits, by its place in sysfs.
    BusPath where;
    SysfsIdentity sysfs;
    UdevIdentity udev;
    // The hardware database's name of the disk's PCI vendor (sanitised),
    // looked up only where the identity rules look at it (identity_rules.h).
    std::optional<std::string> hwdb_vendor;
    // The kernel's `removable` and queue/rotational, read only where the
    // classification rules look at them (classification_rules.h); the flag
    // nullopt otherwise, or when it cannot be read.
    MaybeUnreadable<bool> removable;
    std::optional<bool> rotational;

    // Whether the udev database has an entry of the device's own, for its
    // media: the signatures are then that entry's (the keys the storage
    // rules look at, empty when it names none); else what the probe read
    // when it was asked and could tell.
    bool has_udev_entry = false;
    std::optional<Signatures> signatures;
    bool md_member = false; // a partition an md array holds (holders/md*)
    // What no rule looks at but the trace tells, in the padding after
    // md_member (a record's caller may be a thread of a small stack, which
    // holds these facts): whether the entries were there (the disk's, for a
    // partition's identity), how the signatures were had or why not, why
    // the probe could not tell (MediaRead::probe_missed) and the errno of
    // the call that failed (0: none did; every errno is below 4096).
    EntryFound entry = EntryFound::none, disk_entry = EntryFound::none;
    MediaRead media = MediaRead::not_probed_no_media;
    bool no_mount_table = false; // no /proc: no mounts
    zu::disksources::ProbeMiss probe_miss = zu::disksources::ProbeMiss::told_nothing;
    uint16_t probe_error = 0;

    // The mount table's lines of the device's number and of file systems
    // spanning devices, in table order; none when there is no table.
    std::vector<MountFacts> mounts;
    // The other members of the btrfs file system whose sysfs directory lists
    // the device (sys/fs/btrfs/UUID/devices), read only where source_devices
    // are.
    std::vector<dev_t> btrfs_members;
};

} // namespace zu::zudiskinfo
