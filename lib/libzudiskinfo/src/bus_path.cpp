// SPDX-License-Identifier: MIT
#include "zudiskinfo/bus_path.h"

#include "zu/text.h"

namespace zu::zudiskinfo {

namespace {

// An empty string fails, so callers that pass what is left after a prefix or separator also demand
// at least one character there.
bool all_of(std::string_view s, std::string_view allowed) noexcept
{
    return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

// The size test comes first and is strict: it rejects a bare "usb" and keeps s[0] in range.
// `prefix` must not be empty, as its first character is read.
bool numbered(std::string_view s, std::string_view prefix) noexcept
{
    return s.size() > prefix.size() && s[0] == prefix[0] && zu::text::starts_with(s, prefix) &&
           all_of(s.substr(prefix.size()), "0123456789");
}

// "0000:00:1f.2": domain:bus:slot.function in hex. The kernel writes the
// domain with at least four digits, so domains above ffff (the ones Intel
// VMD creates, "10000:e1:00.0") have more.
bool is_pci_function(std::string_view s) noexcept
{
    constexpr std::string_view hex = "0123456789abcdef";
    std::size_t colon = s.find(':');
    // The part from the colon on, ":00:1f.2", is exactly 8 characters: "0000:00:1f.2" has its
    // colon at 4 and a size of 12. This check is what keeps the fixed indexes into `rest` in
    // range.
    if (colon == std::string_view::npos || colon < 4 || s.size() != colon + 8)
        return false;
    std::string_view rest = s.substr(colon);
    return all_of(s.substr(0, colon), hex) && rest[3] == ':' && rest[6] == '.' && all_of(rest.substr(1, 2), hex) &&
           all_of(rest.substr(4, 2), hex) && all_of(rest.substr(7, 1), "01234567");
}

// "1-1" or "2-1.4.3": a USB device (its interfaces carry a ':').
bool is_usb_device(std::string_view s) noexcept
{
    std::size_t dash = s.find('-');
    return dash != std::string_view::npos && all_of(s.substr(0, dash), "0123456789") &&
           all_of(s.substr(dash + 1), "0123456789.");
}

} // namespace

// One pass over the components sets flags and keeps path prefixes, where a deeper match overwrites
// a shallower one; the bus is chosen only afterwards, since one path can match several kinds.
BusPath parse_bus_path(std::string_view disk_path)
{
    BusPath result;
    bool nvme = false, mmc = false, virtio_blk = false, usb = false, sas = false, scsi = false, xen = false,
         virtual_block = false;
    // Component by component: `part` and, after it, `rest`; the prefix of
    // disk_path up to and including `part` ends at `end`.
    std::size_t index = 0;
    std::string_view previous, part;
    // `previous` and `index` advance only after the body: in "sys/devices/virtual/block/loop0",
    // "virtual" is seen at index 2 with "devices" before it.
    for (std::size_t begin = 0; begin < disk_path.size(); ++index, previous = part) {
        std::size_t end = disk_path.find('/', begin);
        if (end == std::string_view::npos)
            end = disk_path.size();
        part = disk_path.substr(begin, end - begin);
        // For the last component `end` is the path's size, and substr(end + 1) would throw.
        const std::string_view rest = end < disk_path.size() ? disk_path.substr(end + 1) : std::string_view();
        const auto prefix = [&] { return std::string(disk_path.substr(0, end)); };
        // "block" follows, and the device's own directory after it.
        const bool before_block = zu::text::starts_with(rest, "block/") && rest.size() > 6;
        begin = end + 1;
        if (part == "nvme" || part == "nvme-subsystem" || part == "nvme-fabrics")
            nvme = true;
        else if (part == "mmc_host")
            mmc = true;
        else if (numbered(part, "virtio")) {
            result.virtual_transport = true;
            // Only a virtio device directly above block/ is the disk itself; with a SCSI target in
            // between, the bus becomes Scsi while virtual_transport stays set.
            virtio_blk = virtio_blk || before_block;
        } else if (numbered(part, "usb") || (usb && is_usb_device(part))) {
            usb = true;
            // The root hub "usb1" has no dash, so it sets the flag but no device path.
            if (is_usb_device(part))
                result.usb_device = prefix();
        } else if (numbered(part, "ata"))
            result.ata_port = prefix();
        else if (zu::text::starts_with(part, "end_device-"))
            sas = true;
        else if (zu::text::starts_with(part, "target") && all_of(part.substr(6), "0123456789:"))
            scsi = true;
        else if (zu::text::starts_with(part, "vbd-"))
            xen = true;
        else if (is_pci_function(part))
            result.pci_device = prefix();
        else if (index == 2 && part == "virtual" && previous == "devices")
            virtual_block = true;
        if (scsi && before_block)
            result.scsi_address = std::string(part);
    }

    // The order decides: USB and ATA disks also have a SCSI target, so plain Scsi is tested after
    // them, and an NVMe path below devices/virtual stays Nvme.
    if (nvme)
        result.bus = Bus::Nvme;
    else if (mmc)
        result.bus = Bus::Mmc;
    else if (virtio_blk)
        result.bus = Bus::Virtio;
    else if (usb && scsi)
        result.bus = Bus::Usb;
    else if (!result.ata_port.empty() && scsi)
        result.bus = Bus::Ata;
    else if (sas)
        result.bus = Bus::Sas;
    else if (scsi)
        result.bus = Bus::Scsi;
    else if (xen)
        result.bus = Bus::Xen;
    else if (virtual_block)
        result.bus = Bus::Virtual;
    if (result.bus == Bus::Xen || result.bus == Bus::Virtual)
        result.virtual_transport = true;
    return result;
}

// `to` must be a leading part of `from`, which is not checked: from "a/b/c" to "a" leaves "/b/c",
// two slashes, hence "../..". Equal paths give ".".
std::string path_up(std::string_view from, std::string_view to)
{
    std::string up;
    std::string_view rest = from.substr(to.size());
    for (char c : rest)
        if (c == '/')
            up += up.empty() ? ".." : "/..";
    return up.empty() ? "." : up;
}

} // namespace zu::zudiskinfo
