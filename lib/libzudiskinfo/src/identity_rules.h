// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zu/disksources/udev_database.h"
#include "bus_path.h"
#include "sysfs_identity.h"

namespace zu::diskinfo {

// A disk's identity weighed field by field, each from its best source that
// knows it (a source that answers one field never hides another's answer):
//
//   vendor  udev ID_VENDOR_FROM_DATABASE, the hardware database's name for
//           the PCI vendor (NVMe, virtio), udev ID_VENDOR_ENC, ID_VENDOR,
//           sysfs (SCSI vendor, MMC maker)
//   model   udev ID_MODEL_ENC (decoded), ID_MODEL, sysfs
//   serial  udev ID_SCSI_SERIAL, ID_SERIAL_SHORT, sysfs
//   rotation rate  udev ID_ATA_ROTATION_RATE_RPM, sysfs (IDENTIFY, VPD b1)
//
// `udev` is the disk's entry in the udev database, null when it has none.
struct Identity {
    std::optional<std::string> vendor, model, serial;
    std::optional<uint16_t> rotation_rate;
};

Identity choose_identity(const SysfsIdentity &sysfs, const zu::disksources::Properties *udev,
                         zu::disksources::UdevDatabase &properties);

// The bus udev names (ID_BUS) for a disk whose place in sysfs told nothing.
Bus bus_from_udev(const zu::disksources::Properties *udev);

} // namespace zu::diskinfo
