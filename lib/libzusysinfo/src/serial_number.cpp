// SPDX-License-Identifier: MIT
#include "zusysinfo/serial_number.h"

#include <algorithm>
#include <array>
#include <utility>

#include "zu/text.h"

namespace zu::zusysinfo {

namespace {

using namespace std::string_view_literals;

// SMBIOS strings are padded with blanks; device-tree strings end in a NUL.
constexpr std::string_view serial_padding = " \t\r\n\0"sv;

// DMI strings are at most a few dozen bytes; a longer file is not a serial.
constexpr std::size_t serial_cap = 1024;

// What firmware and board vendors write when no serial was set, lower case.
constexpr std::array placeholders = {
    "to be filled by o.e.m."sv,
    "to be filled by oem"sv,
    "default string"sv,
    "default_string"sv,
    "system serial number"sv,
    "chassis serial number"sv,
    "base board serial number"sv,
    "board serial number"sv,
    "type2 - board serial number"sv,
    "serial number"sv,
    "not specified"sv,
    "not applicable"sv,
    "not available"sv,
    "unknown"sv,
    "invalid"sv,
    "empty"sv,
    "none"sv,
    "n/a"sv,
    "na"sv,
    "oem"sv,
    "o.e.m."sv,
    "0123456789"sv,
    "123456789"sv,
    "1234567890"sv,
};

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

bool is_placeholder_serial(std::string_view serial) noexcept
{
    // "0", "00000000", "XXXXXXXX", "FFFFFFFF": one character repeated.
    if (!serial.empty() && serial.find_first_not_of(serial.front()) == std::string_view::npos)
        return true;
    return std::any_of(placeholders.begin(), placeholders.end(),
                       [&](std::string_view p) { return equals_ignoring_case(serial, p); });
}

std::string_view serial_from_source(std::string_view raw) noexcept
{
    const std::string_view serial = zu::text::trim(raw, serial_padding);
    if (serial.empty() || is_placeholder_serial(serial) || !zu::text::is_printable_text(serial))
        return {};
    return serial;
}

SerialNumber read_serial_number(const zu::fs::Dir &root) noexcept
{
    for (const char *path : {"sys/class/dmi/id/product_serial", "sys/class/dmi/id/board_serial",
                             "sys/firmware/devicetree/base/serial-number"}) {
        zu::fs::Result<zu::fs::ReadText> file = root.read_file(path, serial_cap);
        // A source that failed may hold the serial: the next one's would
        // then be another than the machine's. One not there, or not a file
        // this process may read, is passed over.
        if (!file && zu::fs::is_read_failure(file.error()))
            return {};
        if (!file || file->truncated())
            continue;
        if (const std::string_view serial = serial_from_source(file->view()); !serial.empty())
            return {std::move(*file), serial};
    }
    return {};
}

} // namespace zu::zusysinfo
