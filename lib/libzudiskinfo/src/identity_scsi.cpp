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

template <typename T>
void set_if_unknown(std::optional<T> &field, std::optional<T> value)
{
    if (!field && value)
        field = std::move(value);
}

} // namespace

void read_scsi_identity(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    if (auto type = disk.read_attribute("device/type", 32); type.ok())
        identity.peripheral_type = zu::fs::parse_u32(type.text);
    set_if_unknown(identity.vendor, read_device_string(disk, "device/vendor"));
    set_if_unknown(identity.model, read_device_string(disk, "device/model"));
    if (!identity.serial) {
        auto page = disk.read_file("device/vpd_pg80", vpd_cap);
        if (page.ok())
            if (auto serial = parse_vpd_serial(page.text))
                identity.serial = sanitize_device_string(*serial);
    }
    if (!identity.rotation_rate) {
        auto page = disk.read_file("device/vpd_pgb1", vpd_cap);
        if (page.ok())
            identity.rotation_rate = parse_vpd_rotation_rate(page.text);
    }
}

} // namespace zu::diskinfo
