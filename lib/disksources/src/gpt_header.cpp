// SPDX-License-Identifier: MIT
#include "zu/disksources/gpt_header.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "zu/disksources/device_read.h"
#include "zu/fs/buffer.h"

namespace zu::disksources {

namespace {

constexpr uint64_t signature = 0x5452415020494645; // "EFI PART"
constexpr uint32_t smallest_header = 92;
constexpr uint64_t mbr_size = 512;

// Little-endian fields of a GPT header, at their offsets.
uint32_t u32_at(const unsigned char *at) noexcept
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
uint64_t u64_at(const unsigned char *at) noexcept
{
    return static_cast<uint64_t>(u32_at(at)) | static_cast<uint64_t>(u32_at(at + 4)) << 32;
}

// The CRC-32 of zlib, which GPT headers carry.
constexpr std::array<uint32_t, 256> crc_table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
        table[i] = crc;
    }
    return table;
}();

uint32_t crc32(const unsigned char *data, std::size_t size) noexcept
{
    uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i)
        crc = crc_table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// What libblkid makes of a header sector read at `lba`.
enum class Header { none, within_bounds, too_large };

// libblkid's checks of a header before it reads the header's table.
Header header_at(unsigned char *sector, uint32_t sector_size, uint64_t lba, uint64_t last_lba) noexcept
{
    if (u64_at(sector) != signature)
        return Header::none;
    const uint32_t header_size = u32_at(sector + 12);
    if (header_size > sector_size || header_size < smallest_header)
        return Header::none;
    const uint32_t stored_crc = u32_at(sector + 16);
    std::memset(sector + 16, 0, 4); // the CRC is of the header with its own field zero
    if (crc32(sector, header_size) != stored_crc || u64_at(sector + 24) != lba)
        return Header::none;
    const uint64_t first_usable = u64_at(sector + 40), last_usable = u64_at(sector + 48);
    if (last_usable < first_usable || first_usable > last_lba || last_usable > last_lba)
        return Header::none;
    if (first_usable < lba && lba < last_usable)
        return Header::none;
    const uint32_t entries = u32_at(sector + 80), entry_size = u32_at(sector + 84);
    if (entries == 0 || entry_size == 0)
        return Header::none;
    const uint64_t table = static_cast<uint64_t>(entries) * entry_size;
    return entry_size == gpt_entry_size && table <= gpt_largest_table ? Header::within_bounds : Header::too_large;
}

bool has_protective_mbr(const unsigned char *mbr) noexcept
{
    if (mbr[510] != 0x55 || mbr[511] != 0xaa)
        return false;
    for (std::size_t entry = 0; entry < 4; ++entry)
        if (mbr[446 + 16 * entry + 4] == 0xee)
            return true;
    return false;
}

} // namespace

bool gpt_within_bounds(int fd, uint64_t size, uint32_t sector_size) noexcept
{
    if (sector_size < mbr_size || size < mbr_size)
        return true; // libblkid finds no protective MBR, and reads no header
    zu::fs::Buffer buffer(zu::fs::allocate_buffer(sector_size));
    if (!buffer)
        return false;
    auto *sector = reinterpret_cast<unsigned char *>(buffer.get());
    if (!read_at(fd, buffer.get(), mbr_size, 0))
        return false;
    if (!has_protective_mbr(sector))
        return true;
    const uint64_t last_lba = size / sector_size - 1;
    for (const uint64_t lba : {uint64_t{1}, last_lba}) {
        if (lba > last_lba)
            continue; // beyond the media: libblkid reads nothing there
        if (!read_at(fd, buffer.get(), sector_size, lba * sector_size))
            return false;
        if (header_at(sector, sector_size, lba, last_lba) == Header::too_large)
            return false;
    }
    return true;
}

} // namespace zu::disksources
