// SPDX-License-Identifier: MIT
#include "identity_rules.h"

#include "zu/disksources/udev_escapes.h"
#include "rotation_rate.h"
#include "device_string.h"
#include "zu/fs/strict_number.h"

namespace zu::diskinfo {

namespace {

using zu::disksources::Properties;
using zu::disksources::property_value;
namespace udev_key = zu::disksources::udev_key;

std::optional<std::string> udev_string(const Properties *udev, std::string_view key)
{
    if (!udev)
        return std::nullopt;
    return sanitize_device_string(property_value(*udev, key));
}

std::optional<std::string> udev_encoded(const Properties *udev, std::string_view key)
{
    if (!udev)
        return std::nullopt;
    return sanitize_device_string(zu::disksources::decode_udev_escapes(property_value(*udev, key)));
}

template <typename... Sources>
std::optional<std::string> first_of(std::optional<std::string> first, Sources &&...rest)
{
    if (first)
        return first;
    if constexpr (sizeof...(rest) > 0)
        return first_of(std::forward<Sources>(rest)...);
    else
        return std::nullopt;
}

// udev writes 0 for a non-rotating drive and the rate otherwise.
std::optional<uint16_t> udev_rotation_rate(const Properties *udev)
{
    if (!udev)
        return std::nullopt;
    auto rpm = zu::fs::parse_u32(property_value(*udev, udev_key::rotation_rate));
    if (!rpm)
        return std::nullopt;
    if (*rpm == 0)
        return non_rotating;
    return *rpm <= UINT16_MAX ? rotation_rate_code(static_cast<uint16_t>(*rpm)) : std::nullopt;
}

} // namespace

bool needs_hwdb_vendor(const DeviceFacts &facts)
{
    return !facts.sysfs.pci_modalias.empty() &&
           !udev_string(facts.identity_udev(), udev_key::vendor_from_database);
}

void identity_rules(const DeviceFacts &facts, DiskRecord &record)
{
    const Properties *udev = facts.identity_udev();
    const SysfsIdentity &sysfs = facts.sysfs;
    std::optional<std::string> pci_vendor;
    if (facts.hwdb_vendor)
        pci_vendor = sanitize_device_string(*facts.hwdb_vendor);
    record.vendor = first_of(udev_string(udev, udev_key::vendor_from_database), pci_vendor,
                             udev_encoded(udev, udev_key::vendor_enc), udev_string(udev, udev_key::vendor),
                             sysfs.vendor);
    record.model = first_of(udev_encoded(udev, udev_key::model_enc), udev_string(udev, udev_key::model),
                            sysfs.model);
    record.serial = first_of(udev_string(udev, udev_key::scsi_serial), udev_string(udev, udev_key::serial_short),
                             sysfs.serial);
}

std::optional<uint16_t> rotation_rate(const DeviceFacts &facts)
{
    if (auto rate = udev_rotation_rate(facts.identity_udev()))
        return rate;
    return facts.sysfs.rotation_rate;
}

Bus bus_from_udev(const Properties *udev)
{
    if (!udev)
        return Bus::Unknown;
    std::string_view bus = property_value(*udev, udev_key::bus);
    if (bus == "ata")
        return Bus::Ata;
    if (bus == "scsi")
        return Bus::Scsi;
    if (bus == "usb")
        return Bus::Usb;
    if (bus == "nvme")
        return Bus::Nvme;
    return Bus::Unknown;
}

bool sata_from_udev(const Properties *udev)
{
    return udev && property_value(*udev, udev_key::ata_sata) == "1";
}

} // namespace zu::diskinfo
