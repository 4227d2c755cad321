// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace zu::zudiskinfo {

// How a disk is attached, read from its place in sys/devices.
enum class Bus {
    Unknown,
    Ata,  // libata: SATA and PATA disks behind an ataN port
    Sas,  // a SCSI disk behind a SAS end device
    Scsi, // any other SCSI disk (iSCSI, virtio-scsi, a RAID controller)
    Usb,  // USB mass storage
    Nvme,
    Virtio, // virtio-blk
    Mmc,    // SD cards and eMMC
    Xen,    // xen-blkfront
    Virtual // devices/virtual/block: loop, zram, dm, md, ram, nbd
};

// Whether a disk on `bus` is a SCSI device of the kernel's SCSI disk driver,
// with a peripheral device type (device/type): libata's disks through its
// SCSI face, SAS, other SCSI hosts, USB mass storage.
constexpr bool has_scsi_face(Bus bus) noexcept
{
    return bus == Bus::Ata || bus == Bus::Sas || bus == Bus::Scsi || bus == Bus::Usb;
}

struct BusPath {
    Bus bus = Bus::Unknown;
    bool virtual_transport = false; // a virtio or other emulated controller
    // Directories below the root along the way, empty when not there.
    std::string ata_port;     // ".../ata1"
    std::string usb_device;   // ".../usb1/1-1": the USB device, not its interface
    std::string pci_device;   // the nearest PCI function above the disk
    std::string scsi_address; // "0:0:0:0" for SCSI disks
};

// Where `disk_path` ("sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda")
// leads. Only the path is looked at; nothing is read.
BusPath parse_bus_path(std::string_view disk_path);

// The relative path from directory `from` up to its ancestor `to` ("../..");
// both below the same root, `to` a prefix of `from`.
std::string path_up(std::string_view from, std::string_view to);

} // namespace zu::zudiskinfo
