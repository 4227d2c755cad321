// SPDX-License-Identifier: MIT
#pragma once

// "8:17" as the kernel writes a device number (sysfs dev, mountinfo field 3).

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "zu/fs/strict_number.h"

namespace zu::fs {

// Converts a device number to and from its "major:minor" text. Parsing splits at the first colon
// and needs a strict decimal 32-bit number on both sides, so "8:17" is accepted, while "8:" and
// "8:17:1" give nullopt.
inline std::optional<dev_t> parse_devnum(std::string_view text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto major_number = parse_u32(text.substr(0, colon));
    auto minor_number = parse_u32(text.substr(colon + 1));
    if (!major_number || !minor_number)
        return std::nullopt;
    return makedev(*major_number, *minor_number);
}

inline std::string format_devnum(dev_t devnum)
{
    return std::to_string(major(devnum)) + ":" + std::to_string(minor(devnum));
}

} // namespace zu::fs
