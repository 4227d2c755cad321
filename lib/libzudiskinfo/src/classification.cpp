// SPDX-License-Identifier: MIT
#include "classification.h"

#include "identity_rules.h"
#include "rotation_rate.h"

namespace zu::diskinfo {

namespace {

// Decides a disk's media kind, interface and rotation speed from facts gathered beforehand.
// classification_rules() packs them into a ClassifyInput, classify() passes that to disk_type()
// and interface_type(), and the outcome is copied into the record. Both switch on the same bus,
// which disk_bus_path() takes from sysfs or, failing that, from udev. A missing fact leads to NONE
// or a less specific answer, not to an error.
zuv_disk_type by_rotation(const ClassifyInput &in)
{
    if (in.rotation_rate)
        return *in.rotation_rate == non_rotating ? DISK_TYPE_SSD
                                                 : (in.hybrid ? DISK_TYPE_HHD : DISK_TYPE_HDD);
    if (in.rotational)
        return *in.rotational ? DISK_TYPE_HDD : DISK_TYPE_SSD;
    return DISK_TYPE_NONE;
}

// SPC peripheral device types of the devices the sd driver reads as disks.
constexpr uint32_t direct_access = 0x00, reduced_block_commands = 0x0e, host_managed_zoned = 0x14;

bool direct_access_device(const ClassifyInput &in)
{
    // A device with no peripheral type passes, so a missing attribute does not cost a disk its
    // kind.
    return !in.peripheral_type || *in.peripheral_type == direct_access ||
           *in.peripheral_type == reduced_block_commands || *in.peripheral_type == host_managed_zoned;
}

zuv_disk_type disk_type(const ClassifyInput &in, Bus bus)
{
    // This comes before the bus is looked at: a SCSI disk behind virtio has bus Scsi and would
    // otherwise be judged by its rotational flag. `where` must not be null, which classify()
    // ensures.
    if (in.where->virtual_transport)
        return DISK_TYPE_NONE;
    switch (bus) {
    case Bus::Ata:
    case Bus::Sas:
    case Bus::Scsi:
    case Bus::Usb:
        // A CD/DVD drive's rotational flag says nothing of a disc.
        if (!direct_access_device(in))
            return DISK_TYPE_NONE;
        break;
    default:
        break;
    }
    switch (bus) {
    case Bus::Nvme:
        return DISK_TYPE_SSD;
    case Bus::Mmc:
        return DISK_TYPE_FLASH;
    case Bus::Usb:
        if (!in.removable)
            return DISK_TYPE_NONE; // whether it is a flash drive is unknown
        if (*in.removable)
            return DISK_TYPE_FLASH;
        return by_rotation(in);
    case Bus::Ata:
    case Bus::Sas:
    case Bus::Scsi:
        return by_rotation(in);
    default:
        return DISK_TYPE_NONE;
    }
}

zuv_disk_interface_type interface_type(const ClassifyInput &in, Bus bus)
{
    switch (bus) {
    case Bus::Ata:
        if (in.parallel_ata)
            return DISK_INTERFACE_NONE;
        // An empty optional equals none of these strings, so an unknown speed falls through to
        // plain SATA.
        if (in.sata_speed == "1.5 Gbps")
            return DISK_INTERFACE_SATA;
        if (in.sata_speed == "3.0 Gbps")
            return DISK_INTERFACE_SATA2;
        if (in.sata_speed == "6.0 Gbps")
            return DISK_INTERFACE_SATA3;
        return DISK_INTERFACE_SATA;
    case Bus::Sas:
        return DISK_INTERFACE_SAS;
    case Bus::Scsi:
    case Bus::Unknown:
        // No link of libata's to tell the generation by.
        return in.ata_sata ? DISK_INTERFACE_SATA : DISK_INTERFACE_NONE;
    // Without a transport string, a PCI function on the path stands for PCIe; with one, only
    // "pcie" counts, so "tcp" gives NONE.
    case Bus::Nvme:
        // Kernels before the transport attribute had PCIe controllers only.
        if (!in.nvme_transport ? !in.where->pci_device.empty() : *in.nvme_transport == "pcie")
            return DISK_INTERFACE_NVMe;
        return DISK_INTERFACE_NONE;
    default:
        return DISK_INTERFACE_NONE;
    }
}

} // namespace

bool needs_rotational_flag(const BusPath &where) noexcept
{
    // Keep this in step with disk_type(): it names the buses that can reach by_rotation(). A bus
    // missing here would leave the flag unread, and a disk without a rotation rate would come out
    // as NONE.
    if (where.virtual_transport)
        return false;
    return where.bus == Bus::Ata || where.bus == Bus::Sas || where.bus == Bus::Scsi ||
           where.bus == Bus::Usb;
}

Classification classify(const ClassifyInput &in)
{
    // Static, so the pointer set below stays valid; the input is copied so that the caller's own
    // is left untouched.
    static const BusPath unknown;
    ClassifyInput input = in;
    if (!input.where)
        input.where = &unknown;
    Bus bus = input.where->bus;

    Classification result;
    result.disk_type = disk_type(input, bus);
    result.inter_type = interface_type(input, bus);
    // Independent of disk_type: a virtual disk that reports 7200 has kind NONE and still gets rpm
    // 7200.
    if (input.rotation_rate && *input.rotation_rate != non_rotating)
        result.rpm = *input.rotation_rate;
    return result;
}

BusPath disk_bus_path(const DeviceFacts &facts)
{
    // Only an unknown bus is filled in. The paths and virtual_transport stay as sysfs gave them,
    // so udev cannot make a virtual disk look physical.
    BusPath where = facts.where;
    if (where.bus == Bus::Unknown)
        where.bus = bus_from_udev(facts.identity_udev());
    return where;
}

void classification_rules(const DeviceFacts &facts, DiskRecord &record)
{
    const BusPath where = disk_bus_path(facts);
    ClassifyInput input;
    // `input` holds just this pointer, so `where` has to outlive the classify() call.
    input.where = &where;
    input.rotation_rate = rotation_rate(facts);
    input.hybrid = facts.sysfs.hybrid;
    input.parallel_ata = facts.sysfs.parallel_ata;
    input.sata_speed = facts.sysfs.sata_speed;
    input.nvme_transport = facts.sysfs.nvme_transport;
    input.peripheral_type = facts.sysfs.peripheral_type;
    input.ata_sata = sata_from_udev(facts.identity_udev());
    input.removable = facts.removable;
    input.rotational = facts.rotational;
    const Classification kind = classify(input);
    record.disk_type = kind.disk_type;
    record.inter_type = kind.inter_type;
    record.rpm = kind.rpm;
}

} // namespace zu::diskinfo
