// SPDX-License-Identifier: MIT
// A disk's identity weighed field by field: a source that answers one field
// never hides another's answer.

#include "zudiskinfo/identity_rules.h"

namespace zu::zudiskinfo {

namespace {

template <typename... Sources>
std::optional<std::string> first_of(const std::optional<std::string> &first, const Sources &...rest)
{
    if (first)
        return first;
    if constexpr (sizeof...(rest) > 0)
        return first_of(rest...);
    else
        return std::nullopt;
}

} // namespace

bool looks_at_hwdb_vendor(const DeviceFacts &facts) noexcept { return !facts.udev.vendor_from_database; }

void identity_rules(const DeviceFacts &facts, DiskRecord &record)
{
    const UdevIdentity &udev = facts.udev;
    const SysfsIdentity &sysfs = facts.sysfs;
    record.vendor = first_of(udev.vendor_from_database, facts.hwdb_vendor, udev.vendor_enc, udev.vendor, sysfs.vendor);
    record.model = first_of(udev.model_enc, udev.model, sysfs.model);
    record.serial = first_of(udev.scsi_serial, udev.serial_short, sysfs.serial);
}

} // namespace zu::zudiskinfo
