// SPDX-License-Identifier: MIT
// A disk's identity weighed field by field: a source that answers one field
// never hides another's answer.

#include "zudiskinfo/identity_rules.h"

namespace zu::zudiskinfo {

namespace {

// A source's answer to one field, and its name.
struct Answer {
    const std::optional<std::string> &value;
    Source source;
};

// Sets `field` from the first source that knows it, and `from` to its name.
template <typename... Answers>
void take_first(std::optional<std::string> &field, Source &from, const Answer &first, const Answers &...rest)
{
    if (first.value) {
        field = first.value;
        from = first.source;
    } else if constexpr (sizeof...(rest) > 0) {
        take_first(field, from, rest...);
    } else {
        field = std::nullopt;
        from = Source::none_knew;
    }
}

} // namespace

bool looks_at_hwdb_vendor(const DeviceFacts &facts) noexcept
{
    return !facts.udev.vendor_from_database;
}

void identity_rules(const DeviceFacts &facts, DiskRecord &record)
{
    const UdevIdentity &udev = facts.udev;
    const SysfsIdentity &sysfs = facts.sysfs;
    take_first(record.vendor, record.from.vendor, Answer{udev.vendor_from_database, Source::udev_vendor_from_database},
               Answer{facts.hwdb_vendor, Source::hwdb_pci_vendor}, Answer{udev.vendor_enc, Source::udev_vendor_enc},
               Answer{udev.vendor, Source::udev_vendor}, Answer{sysfs.vendor, sysfs.vendor_from});
    take_first(record.model, record.from.model, Answer{udev.model_enc, Source::udev_model_enc},
               Answer{udev.model, Source::udev_model}, Answer{sysfs.model, sysfs.model_from});
    take_first(record.serial, record.from.serial, Answer{udev.scsi_serial, Source::udev_scsi_serial},
               Answer{udev.serial_short, Source::udev_serial_short}, Answer{sysfs.serial, sysfs.serial_from});
}

} // namespace zu::zudiskinfo
