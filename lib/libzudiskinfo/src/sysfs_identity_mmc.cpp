// SPDX-License-Identifier: MIT
// SD cards and eMMC: the card's CID fields as the MMC core exposes them.

#include "zu/fs/strict_number.h"
#include "zu/text.h"
#include "zudiskinfo/sysfs_identity.h"

namespace zu::zudiskinfo {

namespace {

struct Manufacturer {
    uint32_t id;
    const char *name;
};

// The JEDEC (eMMC) and SD Association ids of the common makers; the two
// numberings differ, so each card type has its table.
constexpr Manufacturer sd_makers[] = {
    {0x01, "Panasonic"}, {0x02, "Toshiba"},   {0x03, "SanDisk"}, {0x1b, "Samsung"},
    {0x1d, "ADATA"},     {0x27, "Phison"},    {0x28, "Lexar"},   {0x31, "Silicon Power"},
    {0x41, "Kingston"},  {0x74, "Transcend"}, {0x76, "Patriot"}, {0x82, "Sony"},
};
constexpr Manufacturer mmc_makers[] = {
    {0x11, "Toshiba"},  {0x13, "Micron"},   {0x15, "Samsung"}, {0x45, "SanDisk"},
    {0x70, "Kingston"}, {0x90, "SK Hynix"}, {0xfe, "Micron"},
};

template <std::size_t N>
const char *find_maker(const Manufacturer (&table)[N], uint32_t id)
{
    for (const auto &m : table)
        if (m.id == id)
            return m.name;
    return nullptr;
}

} // namespace

Reads read_mmc_identity(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    if (Reads model = read_unknown_string(disk, "device/name", identity.model, identity.model_from, Source::mmc_name);
        !model)
        return model;
    if (Reads serial = read_unknown_string(disk, "device/serial", identity.serial, identity.serial_from, Source::mmc_serial);
        !serial)
        return serial;

    auto manfid = read_device_string(disk, "device/manfid");
    if (!manfid)
        return manfid.failure();
    if (!*manfid)
        return zu::fs::Done{};
    std::string_view digits = **manfid;
    if (zu::text::starts_with(digits, "0x"))
        digits.remove_prefix(2);
    auto id = zu::fs::parse_u32(digits, 16);
    // Which numbering the id is in; when that cannot be read, the maker is
    // left unknown rather than given as a bare id.
    auto type = read_device_string(disk, "device/type");
    if (!type)
        return type.failure();
    const char *maker = nullptr;
    if (id && *type == "SD")
        maker = find_maker(sd_makers, *id);
    else if (id && *type == "MMC")
        maker = find_maker(mmc_makers, *id);
    // An id without a known name is still the maker's identity.
    identity.vendor = maker ? std::string(maker) : **manfid;
    identity.vendor_from = Source::mmc_manfid;
    return zu::fs::Done{};
}

} // namespace zu::zudiskinfo
