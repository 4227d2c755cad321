// SPDX-License-Identifier: MIT
#include "zudiskinfo/sysfs_identity.h"

#include "zudiskinfo/device_string.h"

namespace zu::zudiskinfo {

namespace {
// Device strings are short; a longer file is junk and is cut before sanitising.
constexpr std::size_t attribute_cap = 512;
} // namespace

zu::fs::Result<std::optional<std::string>> read_device_string(const zu::fs::Dir &dir, std::string_view rel)
{
    auto text = dir.read_attribute(rel, attribute_cap);
    if (!text) {
        if (zu::fs::is_read_failure(text.error()))
            return text.failure();
        return std::optional<std::string>();
    }
    return sanitize_device_string(*text);
}

Reads read_unknown_string(const zu::fs::Dir &dir, std::string_view rel, std::optional<std::string> &field)
{
    if (field)
        return zu::fs::Done{};
    auto value = read_device_string(dir, rel);
    if (!value)
        return value.failure();
    field = std::move(*value);
    return zu::fs::Done{};
}

Reads read_unknown_string(const zu::fs::Dir &dir, std::string_view rel, std::optional<std::string> &field, Source &from,
                          Source source)
{
    const bool known = field.has_value();
    Reads read = read_unknown_string(dir, rel, field);
    if (!known && field)
        from = source;
    return read;
}

std::optional<std::string> read_pci_modalias(const zu::fs::Dir &disk, const std::string &rel)
{
    auto text = disk.read_attribute(rel + "/modalias", 256);
    if (!text || text->empty())
        return std::nullopt;
    return text->str();
}

SysfsIdentity read_sysfs_identity(const zu::fs::Dir &disk, std::string_view disk_path, const BusPath &where)
{
    SysfsIdentity identity;
    // What tells a disk from a CD/DVD drive on any bus of SCSI devices.
    if (has_scsi_face(where.bus))
        read_scsi_type(disk, identity);
    switch (where.bus) {
    case Bus::Ata: {
        // The SCSI face answers what the drive's own data left unknown, but
        // not for data that failed to be read.
        const Reads drive = read_ata_identity(disk, disk_path, where, identity);
        if (drive)
            static_cast<void>(read_scsi_strings(disk, identity));
        break;
    }
    case Bus::Usb: {
        // The USB device's own serial is the one its label shows; the bridge's
        // SCSI answers come after it.
        Reads usb = zu::fs::Done{};
        if (!where.usb_device.empty()) {
            auto serial = read_device_string(disk, path_up(disk_path, where.usb_device) + "/serial");
            if (serial) {
                identity.serial = std::move(*serial);
                identity.serial_from = Source::usb_serial;
            } else
                usb = serial.failure();
        }
        if (usb)
            static_cast<void>(read_scsi_strings(disk, identity));
        break;
    }
    case Bus::Sas:
    case Bus::Scsi:
        static_cast<void>(read_scsi_strings(disk, identity));
        break;
    case Bus::Nvme:
        static_cast<void>(read_nvme_identity(disk, identity));
        break;
    case Bus::Mmc:
        static_cast<void>(read_mmc_identity(disk, identity));
        break;
    case Bus::Virtio:
        // virtio-blk keeps the serial at the disk itself, without a newline.
        if (auto serial = read_device_string(disk, "serial")) {
            identity.serial = std::move(*serial);
            identity.serial_from = Source::virtio_serial;
        }
        break;
    case Bus::Xen:
    case Bus::Virtual:
    case Bus::Unknown:
        break;
    }
    // The vendor of a PCI-attached disk (NVMe, virtio-blk) is the PCI vendor.
    if (!identity.pci_modalias && !where.pci_device.empty() && (where.bus == Bus::Nvme || where.bus == Bus::Virtio))
        identity.pci_modalias = read_pci_modalias(disk, path_up(disk_path, where.pci_device));
    return identity;
}

} // namespace zu::zudiskinfo
