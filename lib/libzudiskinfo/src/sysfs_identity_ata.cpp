// SPDX-License-Identifier: MIT
// libata disks: the drive's own IDENTIFY data and the link speed, found at
// the ATA port the disk sits behind.

#include "zu/fs/strict_number.h"
#include "zudiskinfo/ata_identify_parse.h"
#include "zudiskinfo/device_string.h"
#include "zudiskinfo/sysfs_identity.h"

namespace zu::zudiskinfo {

namespace {

// IDENTIFY data: 256 words of "xxxx " text.
constexpr std::size_t identify_cap = 2048;

struct AtaAddress {
    std::string link; // "link1" or, behind a port multiplier, "link1.2"
    std::string dev;  // "dev1.0" or "dev1.2.0"
};

// libata names a port's links and devices after its number: SCSI channel 0
// is the host link (device = SCSI id), a channel above 0 is the port
// multiplier port of that number.
std::optional<AtaAddress> ata_address(std::string_view ata_port, std::string_view scsi_address)
{
    std::string_view port = ata_port.substr(ata_port.rfind('/') + 1 + 3); // after "ata"
    // "H:C:T:L"
    std::size_t c1 = scsi_address.find(':');
    std::size_t c2 = c1 == std::string_view::npos ? c1 : scsi_address.find(':', c1 + 1);
    std::size_t c3 = c2 == std::string_view::npos ? c2 : scsi_address.find(':', c2 + 1);
    if (c3 == std::string_view::npos)
        return std::nullopt;
    auto channel = zu::fs::parse_u32(scsi_address.substr(c1 + 1, c2 - c1 - 1));
    auto id = zu::fs::parse_u32(scsi_address.substr(c2 + 1, c3 - c2 - 1));
    if (!channel || !id)
        return std::nullopt;
    std::string p(port);
    if (*channel == 0)
        return AtaAddress{"link" + p, "dev" + p + "." + std::to_string(*id)};
    std::string pmp = p + "." + std::to_string(*channel);
    return AtaAddress{"link" + pmp, "dev" + pmp + ".0"};
}

} // namespace

Reads read_ata_identity(const zu::fs::Dir &disk, std::string_view disk_path, const BusPath &where, SysfsIdentity &identity)
{
    auto address = ata_address(where.ata_port, where.scsi_address);
    if (!address)
        return zu::fs::Done{};
    std::string port = path_up(disk_path, where.ata_port);
    std::string link = port + "/" + address->link;

    // The link speed is no stand-in for anything: a failed read is no speed.
    auto speed = read_device_string(disk, link + "/ata_link/" + address->link + "/sata_spd");
    if (speed && *speed && **speed != "<unknown>")
        identity.sata_speed = std::move(*speed);

    auto id = disk.read_attribute(link + "/" + address->dev + "/ata_device/" + address->dev + "/id", identify_cap);
    if (!id && zu::fs::is_read_failure(id.error()))
        return id.failure();
    auto data = id ? parse_ata_identify(*id) : std::nullopt;
    if (!data)
        return zu::fs::Done{};
    identity.model = sanitize_device_string(data->model);
    identity.serial = sanitize_device_string(data->serial);
    identity.rotation_rate = data->rotation_rate;
    identity.model_from = identity.serial_from = identity.rotation_rate_from = Source::ata_identify;
    identity.hybrid = data->hybrid;
    identity.parallel_ata = !data->sata;
    return zu::fs::Done{};
}

} // namespace zu::zudiskinfo
