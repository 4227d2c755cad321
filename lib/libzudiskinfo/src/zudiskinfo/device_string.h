// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zu::zudiskinfo {

// The longest string a record carries; device strings are short (an ATA model
// is 40 characters), so anything longer is junk cut down to size.
constexpr std::size_t max_device_string = 128;

// A string as a device reported it, made safe to print: control characters
// (C0, DEL, C1) and bytes that are not valid UTF-8 become '?', blanks are
// trimmed and runs of them collapsed to one space, and the result is cut at
// `cap` bytes on a character boundary. nullopt when nothing is left.
std::optional<std::string> sanitize_device_string(std::string_view raw, std::size_t cap = max_device_string);

} // namespace zu::zudiskinfo
