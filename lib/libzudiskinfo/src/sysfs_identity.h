// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bus_path.h"
#include "zu/fs/dir.h"

namespace zu::diskinfo {

// What sysfs tells of a disk's identity, bus by bus; every string sanitised.
// The udev database, when there is one, is weighed against it field by field
// (identity_rules.h).
struct SysfsIdentity {
    std::optional<std::string> vendor, model, serial;
    std::optional<uint16_t> rotation_rate; // rotation_rate.h coding
    bool hybrid = false;                   // the drive says it is a hybrid
    bool parallel_ata = false;             // a libata drive that is not SATA
    std::optional<std::string> sata_speed; // the link's "6.0 Gbps"
    std::optional<std::string> nvme_transport; // "pcie", "tcp", "rdma", "fc", "loop"
    std::string pci_modalias;              // for the hardware database's vendor name
    // A source failed to be read (no descriptor or memory left, an I/O
    // error): what it holds is unknown, so no later sysfs source stands in.
    bool failed = false;
    // The SCSI peripheral device type (device/type) of a disk on a SCSI bus
    // (SAS, USB, libata's SCSI face): 0 a disk, 5 a CD/DVD drive, ...
    std::optional<uint32_t> peripheral_type;
};

// Reads the identity of the disk whose sysfs directory is `disk` (at
// `disk_path` below the root), by the bus `where` says. Files that are absent,
// unreadable or garbled leave their fields unknown.
SysfsIdentity read_sysfs_identity(const zu::fs::Dir &disk, std::string_view disk_path,
                                  const BusPath &where);

// One attribute of a device, sanitised; nullopt when absent or empty.
std::optional<std::string> read_device_string(const zu::fs::Dir &dir, std::string_view rel);

// The same, `failed` telling a read that failed (zu::fs::ReadResult::failed()).
std::optional<std::string> read_device_string(const zu::fs::Dir &dir, std::string_view rel, bool &failed);

// Bus by bus (identity_*.cpp); each fills what its bus has.
void read_scsi_identity(const zu::fs::Dir &disk, SysfsIdentity &identity);
void read_ata_identity(const zu::fs::Dir &disk, std::string_view disk_path,
                       const BusPath &where, SysfsIdentity &identity);
void read_nvme_identity(const zu::fs::Dir &disk, SysfsIdentity &identity);
void read_mmc_identity(const zu::fs::Dir &disk, SysfsIdentity &identity);

} // namespace zu::diskinfo
