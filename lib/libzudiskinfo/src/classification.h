// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "libzudiskinfo.h"
#include "bus_path.h"
#include "device_facts.h"
#include "record.h"

namespace zu::diskinfo {

// What a disk is, from what its bus and the drive say.
struct ClassifyInput {
    const BusPath *where = nullptr;
    std::optional<uint16_t> rotation_rate; // rotation_rate.h coding, best source first
    bool hybrid = false;
    bool parallel_ata = false;
    std::optional<std::string> sata_speed;
    std::optional<std::string> nvme_transport;
    // The kernel's `removable`; nullopt when it could not be read.
    std::optional<bool> removable = false;
    std::optional<bool> rotational;       // queue/rotational, the last word
    std::optional<uint32_t> peripheral_type; // SCSI device/type, where the bus has one
    // The drive answered ATA IDENTIFY as a SATA drive (udev's ata_id, also
    // through a SCSI-to-ATA translation: a RAID controller's pass-through
    // disk, a disk handed to a guest whole).
    bool ata_sata = false;
};

struct Classification {
    zuv_disk_type disk_type = DISK_TYPE_NONE;
    zuv_disk_interface_type inter_type = DISK_INTERFACE_NONE;
    uint32_t rpm = 0;
};

// disk_type: a device on a SCSI bus that is no direct-access disk (its
//   peripheral type not 0, 14 reduced block commands or 0x14 host-managed
//   zoned: a CD/DVD drive is 5, an optical memory device 7) NONE, whatever
//   its rotational flag says; NVMe SSD; SD/eMMC FLASH; a USB disk with
//   removable media FLASH;
//   an ATA, SCSI or USB disk by its rotation rate (non-rotating SSD, a rate
//   HDD, HHD when the drive reports hybrid information), else by the kernel's
//   rotational flag; virtual devices (virtio, Xen, loop, zram, dm, md and
//   disks behind an emulated controller) NONE, as the kernel's rotational=1
//   means "don't know" there.
// inter_type: libata SATA drives by link speed (1.5 SATA, 3.0 SATA2, 6.0
//   SATA3, plain SATA when unknown); a SATA drive (ata_sata) on another SCSI
//   host, or on a bus told by nothing, SATA; SAS; NVMe over PCIe NVMe
//   (fabrics are not PCIe: NONE); everything else NONE.
// rpm: the reported rate, 0 when none or not rotating.
Classification classify(const ClassifyInput &input);

// Whether classify() would look at `rotational` for a disk on `where` without
// a rotation rate, so the caller reads it only then.
bool needs_rotational_flag(const BusPath &where) noexcept;

// Where the disk sits: its place in sysfs, with the bus its udev entry names
// (ID_BUS) when that place told none.
BusPath disk_bus_path(const DeviceFacts &facts);

// Sets the record's disk_type, inter_type and rpm by classify() of the facts.
void classification_rules(const DeviceFacts &facts, DiskRecord &record);

} // namespace zu::diskinfo
