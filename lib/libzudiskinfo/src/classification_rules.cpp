// SPDX-License-Identifier: MIT
// What a disk is, from what its bus and the drive say.

#include "zudiskinfo/classification_rules.h"

#include "zudiskinfo/rotation_rate.h"

namespace zu::zudiskinfo {

namespace {

// The bus a disk is classified by (classified_bus()).
Decided<Bus> bus_of(const DeviceFacts &facts) noexcept
{
    if (facts.where.bus != Bus::Unknown)
        return {facts.where.bus, Source::bus_path};
    return {facts.udev.bus, facts.udev.bus != Bus::Unknown ? Source::udev_bus : Source::bus_unknown};
}

// The drive's rotation rate, best source first: udev's, else sysfs's
// (IDENTIFY, VPD page 0xb1).
Decided<std::optional<uint16_t>> rate_of(const DeviceFacts &facts)
{
    if (facts.udev.rotation_rate)
        return {facts.udev.rotation_rate, Source::udev_rotation_rate};
    if (facts.sysfs.rotation_rate)
        return {facts.sysfs.rotation_rate, facts.sysfs.rotation_rate_from};
    return {std::nullopt, Source::no_rotation_rate};
}

std::optional<uint16_t> rotation_rate(const DeviceFacts &facts)
{
    return rate_of(facts).value;
}

// The disks of the SCSI disk driver (SATA, SAS, other SCSI hosts, USB
// bridges), off emulated controllers, whose rotational flag means nothing.
bool told_by_rotation(const DeviceFacts &facts) noexcept
{
    return has_scsi_face(classified_bus(facts)) && !facts.where.virtual_transport;
}

Decided<zuv_disk_type> by_rotation(const DeviceFacts &facts)
{
    if (const auto rate = rate_of(facts); rate.value)
        return {*rate.value == non_rotating ? DISK_TYPE_SSD : (facts.sysfs.hybrid ? DISK_TYPE_HHD : DISK_TYPE_HDD),
                rate.source};
    if (facts.rotational)
        return {*facts.rotational ? DISK_TYPE_HDD : DISK_TYPE_SSD, Source::sysfs_rotational};
    return {DISK_TYPE_NONE, Source::no_rotation_facts};
}

// SPC peripheral device types of the devices the sd driver reads as disks.
constexpr uint32_t direct_access = 0x00, reduced_block_commands = 0x0e, host_managed_zoned = 0x14;

// A device whose type cannot be read never passes for a disk.
bool direct_access_device(const MaybeUnreadable<uint32_t> &type)
{
    if (type.unreadable)
        return false;
    return !type.value || *type.value == direct_access || *type.value == reduced_block_commands ||
           *type.value == host_managed_zoned;
}

Decided<zuv_disk_type> disk_type(const DeviceFacts &facts)
{
    const Bus bus = classified_bus(facts);
    if (facts.where.virtual_transport)
        return {DISK_TYPE_NONE, Source::virtual_transport};
    // A CD/DVD drive's rotational flag says nothing of a disc.
    if (has_scsi_face(bus) && !direct_access_device(facts.sysfs.peripheral_type))
        return {DISK_TYPE_NONE, facts.sysfs.peripheral_type.unreadable ? Source::scsi_peripheral_type_unreadable
                                                                       : Source::scsi_peripheral_type};
    if (bus == Bus::Nvme)
        return {DISK_TYPE_SSD, Source::by_bus};
    if (bus == Bus::Mmc)
        return {DISK_TYPE_FLASH, Source::by_bus};
    if (looks_at_removable(facts)) {
        if (facts.removable.unreadable)
            return {DISK_TYPE_NONE, Source::removable_unreadable}; // whether it is a flash drive is unknown
        if (facts.removable.value.value_or(false))
            return {DISK_TYPE_FLASH, Source::sysfs_removable};
    }
    return told_by_rotation(facts) ? by_rotation(facts) : Decided<zuv_disk_type>{DISK_TYPE_NONE, Source::bus_tells_no_kind};
}

Decided<zuv_disk_interface_type> interface_type(const DeviceFacts &facts)
{
    const SysfsIdentity &sysfs = facts.sysfs;
    switch (classified_bus(facts)) {
    case Bus::Ata:
        if (sysfs.parallel_ata)
            return {DISK_INTERFACE_NONE, Source::ata_identify};
        if (sysfs.sata_speed == "1.5 Gbps")
            return {DISK_INTERFACE_SATA, Source::sata_link_speed};
        if (sysfs.sata_speed == "3.0 Gbps")
            return {DISK_INTERFACE_SATA2, Source::sata_link_speed};
        if (sysfs.sata_speed == "6.0 Gbps")
            return {DISK_INTERFACE_SATA3, Source::sata_link_speed};
        return {DISK_INTERFACE_SATA, Source::by_bus};
    case Bus::Sas:
        return {DISK_INTERFACE_SAS, Source::by_bus};
    case Bus::Scsi:
    case Bus::Unknown:
        // No link of libata's to tell the generation by.
        if (facts.udev.sata)
            return {DISK_INTERFACE_SATA, Source::udev_ata_sata};
        return {DISK_INTERFACE_NONE, Source::bus_tells_no_interface};
    case Bus::Nvme:
        // Kernels before the transport attribute had PCIe controllers only.
        if (!sysfs.nvme_transport)
            return {facts.where.pci_device.empty() ? DISK_INTERFACE_NONE : DISK_INTERFACE_NVMe, Source::nvme_pci_path};
        return {*sysfs.nvme_transport == "pcie" ? DISK_INTERFACE_NVMe : DISK_INTERFACE_NONE, Source::nvme_transport};
    default:
        return {DISK_INTERFACE_NONE, Source::bus_tells_no_interface};
    }
}

} // namespace

Bus classified_bus(const DeviceFacts &facts) noexcept
{
    return bus_of(facts).value;
}

bool looks_at_removable(const DeviceFacts &facts) noexcept
{
    return classified_bus(facts) == Bus::Usb;
}

bool looks_at_rotational(const DeviceFacts &facts) noexcept
{
    return !rotation_rate(facts) && told_by_rotation(facts);
}

void classification_rules(const DeviceFacts &facts, DiskRecord &record)
{
    const auto type = disk_type(facts);
    const auto interface = interface_type(facts);
    record.disk_type = type.value;
    record.from.disk_type = type.source;
    record.inter_type = interface.value;
    record.from.inter_type = interface.source;
    const auto rate = rate_of(facts);
    record.rpm = rate.value && *rate.value != non_rotating ? *rate.value : 0;
    record.from.rpm = rate.source;
    record.from.bus = bus_of(facts).source;
}

} // namespace zu::zudiskinfo
