// SPDX-License-Identifier: MIT
// What a disk is, from what its bus and the drive say.

#include "zudiskinfo/classification_rules.h"

#include "zudiskinfo/rotation_rate.h"

namespace zu::zudiskinfo {

namespace {

// The drive's rotation rate, best source first: udev's, else sysfs's
// (IDENTIFY, VPD page 0xb1).
std::optional<uint16_t> rotation_rate(const DeviceFacts &facts)
{
    return facts.udev.rotation_rate ? facts.udev.rotation_rate : facts.sysfs.rotation_rate;
}

// The disks of the SCSI disk driver (SATA, SAS, other SCSI hosts, USB
// bridges), off emulated controllers, whose rotational flag means nothing.
bool told_by_rotation(const DeviceFacts &facts) noexcept
{
    return has_scsi_face(classified_bus(facts)) && !facts.where.virtual_transport;
}

zuv_disk_type by_rotation(const DeviceFacts &facts)
{
    if (auto rate = rotation_rate(facts))
        return *rate == non_rotating ? DISK_TYPE_SSD : (facts.sysfs.hybrid ? DISK_TYPE_HHD : DISK_TYPE_HDD);
    if (facts.rotational)
        return *facts.rotational ? DISK_TYPE_HDD : DISK_TYPE_SSD;
    return DISK_TYPE_NONE;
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

zuv_disk_type disk_type(const DeviceFacts &facts)
{
    const Bus bus = classified_bus(facts);
    if (facts.where.virtual_transport)
        return DISK_TYPE_NONE;
    // A CD/DVD drive's rotational flag says nothing of a disc.
    if (has_scsi_face(bus) && !direct_access_device(facts.sysfs.peripheral_type))
        return DISK_TYPE_NONE;
    if (bus == Bus::Nvme)
        return DISK_TYPE_SSD;
    if (bus == Bus::Mmc)
        return DISK_TYPE_FLASH;
    if (looks_at_removable(facts)) {
        if (facts.removable.unreadable)
            return DISK_TYPE_NONE; // whether it is a flash drive is unknown
        if (facts.removable.value.value_or(false))
            return DISK_TYPE_FLASH;
    }
    return told_by_rotation(facts) ? by_rotation(facts) : DISK_TYPE_NONE;
}

zuv_disk_interface_type interface_type(const DeviceFacts &facts)
{
    const SysfsIdentity &sysfs = facts.sysfs;
    switch (classified_bus(facts)) {
    case Bus::Ata:
        if (sysfs.parallel_ata)
            return DISK_INTERFACE_NONE;
        if (sysfs.sata_speed == "1.5 Gbps")
            return DISK_INTERFACE_SATA;
        if (sysfs.sata_speed == "3.0 Gbps")
            return DISK_INTERFACE_SATA2;
        if (sysfs.sata_speed == "6.0 Gbps")
            return DISK_INTERFACE_SATA3;
        return DISK_INTERFACE_SATA;
    case Bus::Sas:
        return DISK_INTERFACE_SAS;
    case Bus::Scsi:
    case Bus::Unknown:
        // No link of libata's to tell the generation by.
        return facts.udev.sata ? DISK_INTERFACE_SATA : DISK_INTERFACE_NONE;
    case Bus::Nvme:
        // Kernels before the transport attribute had PCIe controllers only.
        if (!sysfs.nvme_transport ? !facts.where.pci_device.empty() : *sysfs.nvme_transport == "pcie")
            return DISK_INTERFACE_NVMe;
        return DISK_INTERFACE_NONE;
    default:
        return DISK_INTERFACE_NONE;
    }
}

} // namespace

Bus classified_bus(const DeviceFacts &facts) noexcept
{
    return facts.where.bus != Bus::Unknown ? facts.where.bus : facts.udev.bus;
}

bool looks_at_removable(const DeviceFacts &facts) noexcept { return classified_bus(facts) == Bus::Usb; }

bool looks_at_rotational(const DeviceFacts &facts) noexcept
{
    return !rotation_rate(facts) && told_by_rotation(facts);
}

void classification_rules(const DeviceFacts &facts, DiskRecord &record)
{
    record.disk_type = disk_type(facts);
    record.inter_type = interface_type(facts);
    const auto rate = rotation_rate(facts);
    record.rpm = rate && *rate != non_rotating ? *rate : 0;
}

} // namespace zu::zudiskinfo
