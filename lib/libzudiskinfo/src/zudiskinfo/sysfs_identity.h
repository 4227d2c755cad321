// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zu/fs/dir.h"
#include "zudiskinfo/bus_path.h"
#include "zudiskinfo/device_facts.h"

namespace zu::zudiskinfo {

// Reads the identity (DeviceFacts::sysfs) of the disk whose sysfs directory is `disk` (at
// `disk_path` below the root), by the bus `where` says. Files that are absent,
// unreadable or garbled leave their fields unknown. A read that fails (no
// descriptor or memory left, an I/O error) leaves what it would have given
// unknown and ends the bus's reads: no later sysfs source stands in for it.
SysfsIdentity read_sysfs_identity(const zu::fs::Dir &disk, std::string_view disk_path, const BusPath &where);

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
// The same for a field of the record, whose source `from` is then `source`.
Reads read_unknown_string(const zu::fs::Dir &dir, std::string_view rel, std::optional<std::string> &field, Source &from,
                          Source source);
void read_scsi_type(const zu::fs::Dir &disk, SysfsIdentity &identity);
Reads read_scsi_strings(const zu::fs::Dir &disk, SysfsIdentity &identity);
Reads read_ata_identity(const zu::fs::Dir &disk, std::string_view disk_path, const BusPath &where, SysfsIdentity &identity);
Reads read_nvme_identity(const zu::fs::Dir &disk, SysfsIdentity &identity);
Reads read_mmc_identity(const zu::fs::Dir &disk, SysfsIdentity &identity);

// The modalias of the PCI function at `rel` (its directory) below `disk`;
// nullopt when it cannot be read or is empty.
std::optional<std::string> read_pci_modalias(const zu::fs::Dir &disk, const std::string &rel);

} // namespace zu::zudiskinfo
