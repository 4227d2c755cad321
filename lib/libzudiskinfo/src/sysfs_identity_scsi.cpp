// SPDX-License-Identifier: MIT
// SCSI disks (SAS, USB bridges, libata's SCSI face): strings and VPD pages.

#include "zu/fs/strict_number.h"
#include "zudiskinfo/device_string.h"
#include "zudiskinfo/sysfs_identity.h"
#include "zudiskinfo/vpd.h"

namespace zu::zudiskinfo {

namespace {

// A VPD page is at most 4 + 0xffff bytes; serial and characteristics pages
// are far shorter.
constexpr std::size_t vpd_cap = 4096;

} // namespace

void read_scsi_type(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    if (auto type = disk.read_u32("device/type"))
        identity.peripheral_type.value = *type;
    else
        identity.peripheral_type.unreadable = !zu::fs::is_absent(type.error());
}

Reads read_scsi_strings(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    // A page that cannot be read, or is not there, is none.
    const auto page = [&](const char *rel) -> zu::fs::Result<std::optional<zu::fs::ReadText>> {
        auto text = disk.read_file(rel, vpd_cap);
        if (text)
            return std::optional<zu::fs::ReadText>(std::move(*text));
        if (zu::fs::is_read_failure(text.error()))
            return text.failure();
        return std::optional<zu::fs::ReadText>();
    };
    // Each answers only what an earlier source left unknown.
    if (Reads vendor =
            read_unknown_string(disk, "device/vendor", identity.vendor, identity.vendor_from, Source::scsi_vendor);
        !vendor)
        return vendor;
    if (Reads model = read_unknown_string(disk, "device/model", identity.model, identity.model_from, Source::scsi_model);
        !model)
        return model;
    if (!identity.serial) {
        auto text = page("device/vpd_pg80");
        if (!text)
            return text.failure();
        if (*text)
            if (auto serial = parse_vpd_serial(**text)) {
                identity.serial = sanitize_device_string(*serial);
                identity.serial_from = Source::vpd_serial;
            }
    }
    if (!identity.rotation_rate) {
        auto text = page("device/vpd_pgb1");
        if (!text)
            return text.failure();
        if (*text) {
            identity.rotation_rate = parse_vpd_rotation_rate(**text);
            identity.rotation_rate_from = Source::vpd_rotation_rate;
        }
    }
    return zu::fs::Done{};
}

} // namespace zu::zudiskinfo
