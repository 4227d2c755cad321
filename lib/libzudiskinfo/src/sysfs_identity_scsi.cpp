// SPDX-License-Identifier: MIT
// SCSI disks (SAS, USB bridges, libata's SCSI face): strings and VPD pages.

#include "device_string.h"
#include "sysfs_identity.h"
#include "vpd.h"
#include "zu/fs/strict_number.h"

namespace zu::diskinfo {

namespace {

// A VPD page is at most 4 + 0xffff bytes; serial and characteristics pages
// are far shorter.
constexpr std::size_t vpd_cap = 4096;

} // namespace

void read_scsi_identity(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    // SCSI's own "unknown or no device type" stands for a type that cannot be
    // read, so a drive whose kind is unknown never passes for a disk.
    constexpr uint32_t unknown_device_type = 0x1f;
    if (auto type = disk.read_u32("device/type"); type.ok())
        identity.peripheral_type = type.value;
    else if (type.status != zu::fs::ValueRead<uint32_t>::Status::Absent)
        identity.peripheral_type = unknown_device_type;

    // Each answers only what an earlier source left unknown, and only while
    // none failed: a fallback then would stand in for what is unknown.
    const auto string = [&](const char *rel) -> std::optional<std::string> {
        return identity.failed ? std::nullopt : read_device_string(disk, rel, identity.failed);
    };
    const auto page = [&](const char *rel) -> std::optional<std::string> {
        if (identity.failed)
            return std::nullopt;
        auto text = disk.read_file(rel, vpd_cap);
        identity.failed = text.failed();
        return text.ok() ? std::optional<std::string>(std::move(text.text)) : std::nullopt;
    };
    if (!identity.vendor)
        identity.vendor = string("device/vendor");
    if (!identity.model)
        identity.model = string("device/model");
    if (!identity.serial)
        if (auto text = page("device/vpd_pg80"))
            if (auto serial = parse_vpd_serial(*text))
                identity.serial = sanitize_device_string(*serial);
    if (!identity.rotation_rate)
        if (auto text = page("device/vpd_pgb1"))
            identity.rotation_rate = parse_vpd_rotation_rate(*text);
}

} // namespace zu::diskinfo
