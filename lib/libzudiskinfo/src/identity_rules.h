// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "zu/disksources/udev_database.h"
#include "bus_path.h"
#include "device_facts.h"
#include "record.h"

namespace zu::diskinfo {

// A disk's identity weighed field by field, each from its best source that
// knows it (a source that answers one field never hides another's answer):
//
//   vendor  udev ID_VENDOR_FROM_DATABASE, the hardware database's name for
//           the PCI vendor (NVMe, virtio), udev ID_VENDOR_ENC, ID_VENDOR,
//           sysfs (SCSI vendor, MMC maker)
//   model   udev ID_MODEL_ENC (decoded), ID_MODEL, sysfs
//   serial  udev ID_SCSI_SERIAL, ID_SERIAL_SHORT, sysfs
//
// The udev entry is the disk's (DeviceFacts::identity_udev()). Sets the
// record's vendor, model and serial.
void identity_rules(const DeviceFacts &facts, DiskRecord &record);

// The drive's rotation rate (rotation_rate.h coding): udev
// ID_ATA_ROTATION_RATE_RPM, else sysfs (IDENTIFY, VPD b1).
std::optional<uint16_t> rotation_rate(const DeviceFacts &facts);

// Whether the vendor's name is to be looked up in the hardware database:
// a PCI-attached disk whose udev entry names no vendor from it.
bool needs_hwdb_vendor(const DeviceFacts &facts);

// The bus udev names (ID_BUS) for a disk whose place in sysfs told nothing.
Bus bus_from_udev(const zu::disksources::Properties *udev);

// Whether udev's ata_id found the drive a SATA drive (ID_ATA_SATA=1).
bool sata_from_udev(const zu::disksources::Properties *udev);

} // namespace zu::diskinfo
