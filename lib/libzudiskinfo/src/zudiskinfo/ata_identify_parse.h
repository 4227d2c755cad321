// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zu::zudiskinfo {

// What the ATA IDENTIFY DEVICE data says of a drive, as libata caches it in
// /sys/class/ata_device/devN.M/id: 256 16-bit words in hex, blank separated.
struct AtaIdentify {
    std::string serial; // words 10-19, raw (ATA strings are blank padded)
    std::string model;  // words 27-46, raw
    // Word 217, the nominal media rotation rate (see rotation_rate.h);
    // nullopt when not reported.
    std::optional<uint16_t> rotation_rate;
    bool sata = false;   // word 76 valid: a Serial ATA drive
    bool hybrid = false; // SATA word 78 bit 9: the drive has hybrid information
};

// nullopt unless the text holds exactly 256 words of 1 to 4 hex digits.
std::optional<AtaIdentify> parse_ata_identify(std::string_view text);

} // namespace zu::zudiskinfo
