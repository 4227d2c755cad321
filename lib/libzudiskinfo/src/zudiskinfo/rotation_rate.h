// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

namespace zu::zudiskinfo {

// ATA (IDENTIFY word 217) and SCSI (VPD page 0xb1) code the rotation rate
// alike: 0 not reported, 1 non-rotating medium, 0x0401..0xfffe revolutions
// per minute, the rest reserved.
constexpr uint16_t non_rotating = 1;

inline std::optional<uint16_t> rotation_rate_code(uint16_t code) noexcept
{
    if (code == non_rotating || (code >= 0x0401 && code <= 0xfffe))
        return code;
    return std::nullopt;
}

} // namespace zu::zudiskinfo
