// SPDX-License-Identifier: MIT
#include "bus_path.h"

#include <vector>

#include "zu/text.h"

namespace zu::diskinfo {

namespace {

bool all_of(std::string_view s, std::string_view allowed) noexcept
{
    return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

bool numbered(std::string_view s, std::string_view prefix) noexcept
{
    return zu::text::starts_with(s, prefix) && all_of(s.substr(prefix.size()), "0123456789");
}

// "0000:00:1f.2": domain:bus:slot.function in hex. The kernel writes the
// domain with at least four digits, so domains above ffff (the ones Intel
// VMD creates, "10000:e1:00.0") have more.
bool is_pci_function(std::string_view s) noexcept
{
    constexpr std::string_view hex = "0123456789abcdef";
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 4 || s.size() != colon + 8)
        return false;
    std::string_view rest = s.substr(colon);
    return all_of(s.substr(0, colon), hex) && rest[3] == ':' && rest[6] == '.' &&
           all_of(rest.substr(1, 2), hex) && all_of(rest.substr(4, 2), hex) &&
           all_of(rest.substr(7, 1), "01234567");
}

// "1-1" or "2-1.4.3": a USB device (its interfaces carry a ':').
bool is_usb_device(std::string_view s) noexcept
{
    std::size_t dash = s.find('-');
    return dash != std::string_view::npos && all_of(s.substr(0, dash), "0123456789") &&
           all_of(s.substr(dash + 1), "0123456789.");
}

std::vector<std::string_view> split(std::string_view path)
{
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

} // namespace

BusPath parse_bus_path(std::string_view disk_path)
{
    BusPath result;
    auto parts = split(disk_path);
    bool nvme = false, mmc = false, virtio_blk = false, usb = false, sas = false, scsi = false,
         xen = false, virtual_block = false;
    // The prefix of disk_path up to and including component i.
    auto prefix = [&](std::size_t i) {
        std::size_t end = 0;
        for (std::size_t k = 0; k <= i; ++k)
            end += parts[k].size() + 1;
        return std::string(disk_path.substr(0, end - 1));
    };

    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        bool before_block = i + 2 < parts.size() && parts[i + 1] == "block";
        if (part == "nvme" || part == "nvme-subsystem" || part == "nvme-fabrics")
            nvme = true;
        else if (part == "mmc_host")
            mmc = true;
        else if (numbered(part, "virtio")) {
            result.virtual_transport = true;
            virtio_blk = virtio_blk || before_block;
        } else if (numbered(part, "usb") || (usb && is_usb_device(part))) {
            usb = true;
            if (is_usb_device(part))
                result.usb_device = prefix(i);
        } else if (numbered(part, "ata"))
            result.ata_port = prefix(i);
        else if (zu::text::starts_with(part, "end_device-"))
            sas = true;
        else if (zu::text::starts_with(part, "target") && all_of(part.substr(6), "0123456789:"))
            scsi = true;
        else if (zu::text::starts_with(part, "vbd-"))
            xen = true;
        else if (is_pci_function(part))
            result.pci_device = prefix(i);
        else if (i == 2 && part == "virtual" && parts[1] == "devices")
            virtual_block = true;
        if (scsi && before_block)
            result.scsi_address = std::string(part);
    }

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

std::string path_up(std::string_view from, std::string_view to)
{
    std::string up;
    std::string_view rest = from.substr(to.size());
    for (char c : rest)
        if (c == '/')
            up += up.empty() ? ".." : "/..";
    return up.empty() ? "." : up;
}

} // namespace zu::diskinfo
