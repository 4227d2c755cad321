// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zu::zudiskinfo {

// SCSI Vital Product Data pages as the kernel caches them (device/vpd_pg80,
// device/vpd_pgb1): a 4-byte header (peripheral byte, page code, big-endian
// page length) and the page. A page whose code or length does not fit is
// refused.

// Unit Serial Number page (0x80): the serial, raw (padding is the caller's).
std::optional<std::string> parse_vpd_serial(std::string_view page);

// Block Device Characteristics page (0xb1): the medium rotation rate (see
// rotation_rate.h); nullopt when the page does not report one.
std::optional<uint16_t> parse_vpd_rotation_rate(std::string_view page);

} // namespace zu::zudiskinfo
