// SPDX-License-Identifier: MIT
#include "sysfs_identity.h"

#include "device_string.h"

namespace zu::diskinfo {

namespace {
// Device strings are short; a longer file is junk and is cut before sanitising.
constexpr std::size_t attribute_cap = 512;
} // namespace

std::optional<std::string> read_device_string(const zu::fs::Dir &dir, std::string_view rel)
{
    auto text = dir.read_attribute(rel, attribute_cap);
    if (!text.ok())
        return std::nullopt;
    return sanitize_device_string(text.text);
}

SysfsIdentity read_sysfs_identity(const zu::fs::Dir &disk, std::string_view disk_path,
                                  const BusPath &where)
{
    SysfsIdentity identity;
    switch (where.bus) {
    case Bus::Ata:
        read_ata_identity(disk, disk_path, where, identity);
        read_scsi_identity(disk, identity);
        break;
    case Bus::Usb:
        // The USB device's own serial is the one its label shows; the bridge's
        // SCSI answers come after it.
        if (!where.usb_device.empty())
            identity.serial = read_device_string(disk, path_up(disk_path, where.usb_device) + "/serial");
        read_scsi_identity(disk, identity);
        break;
    case Bus::Sas:
    case Bus::Scsi:
        read_scsi_identity(disk, identity);
        break;
    case Bus::Nvme:
        read_nvme_identity(disk, identity);
        break;
    case Bus::Mmc:
        read_mmc_identity(disk, identity);
        break;
    case Bus::Virtio:
        // virtio-blk keeps the serial at the disk itself, without a newline.
        identity.serial = read_device_string(disk, "serial");
        break;
    case Bus::Xen:
    case Bus::Virtual:
    case Bus::Unknown:
        break;
    }
    // The vendor of a PCI-attached disk (NVMe, virtio-blk) is the PCI vendor.
    if (identity.pci_modalias.empty() && !where.pci_device.empty() &&
        (where.bus == Bus::Nvme || where.bus == Bus::Virtio)) {
        auto text = disk.read_attribute(path_up(disk_path, where.pci_device) + "/modalias", 256);
        if (text.ok())
            identity.pci_modalias = text.text;
    }
    return identity;
}

} // namespace zu::diskinfo
