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
    // The SCSI peripheral device type (device/type) of a disk on a SCSI bus
    // (SAS, USB, libata's SCSI face): 0 a disk, 5 a CD/DVD drive, ...
    std::optional<uint32_t> peripheral_type;
};

// Reads the identity of the disk whose sysfs directory is `disk` (at
// `disk_path` below the root), by the bus `where` says. Files that are absent,
// unreadable or garbled leave their fields unknown. A read that fails (no
// descriptor or memory left, an I/O error) leaves what it would have given
// unknown and ends the bus's reads: no later sysfs source stands in for it.
SysfsIdentity read_sysfs_identity(const zu::fs::Dir &disk, std::string_view disk_path,
                                  const BusPath &where);

// One attribute of a device, sanitised; nullopt when absent, not a file this
// process may read, or empty; the errno of a read that failed
// (zu::fs::is_read_failure()).
zu::fs::Result<std::optional<std::string>> read_device_string(const zu::fs::Dir &dir, std::string_view rel);

// Bus by bus (sysfs_identity_*.cpp); each fills what its bus has, up to a read
// that failed, whose errno it gives.
using Reads = zu::fs::Result<zu::fs::Done>;

// Fills `field`, while it is unknown, with read_device_string() of `rel`: an
// earlier source's answer stands.
Reads read_unknown_string(const zu::fs::Dir &dir, std::string_view rel, std::optional<std::string> &field);
void read_scsi_type(const zu::fs::Dir &disk, SysfsIdentity &identity);
Reads read_scsi_strings(const zu::fs::Dir &disk, SysfsIdentity &identity);
Reads read_ata_identity(const zu::fs::Dir &disk, std::string_view disk_path, const BusPath &where,
                        SysfsIdentity &identity);
Reads read_nvme_identity(const zu::fs::Dir &disk, SysfsIdentity &identity);
Reads read_mmc_identity(const zu::fs::Dir &disk, SysfsIdentity &identity);

// The modalias of the PCI function at `rel` (its directory) below `disk`; ""
// when it cannot be read.
std::string read_pci_modalias(const zu::fs::Dir &disk, const std::string &rel);

} // namespace zu::diskinfo
