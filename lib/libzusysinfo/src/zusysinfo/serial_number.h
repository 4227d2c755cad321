// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "zu/fs/dir.h"

namespace zu::zusysinfo {

// A serial number and the text of the file it was read from.
struct SerialNumber {
    zu::fs::ReadText source;
    std::string_view text; // in `source`; empty when none is known
};

// The firmware's serial number below `root`: sys/class/dmi/id/product_serial,
// else sys/class/dmi/id/board_serial, else the device tree's serial-number.
// A source that is not there, is not a file this process may read
// (product_serial is root's only), is empty or holds a placeholder is passed
// over; "" when no source is left. A source that fails to be read (no
// descriptor or memory left, an I/O error) gives "" at once: the serial is
// then unknown, and a later source may name another part of the machine.
// Nothing is ever made up in its place.
SerialNumber read_serial_number(const zu::fs::Dir &root) noexcept;

// The serial in a source's raw text, a part of it: without blanks, NULs and
// line ends at either end; "" when what is left is a firmware placeholder or
// not printable text.
std::string_view serial_from_source(std::string_view raw) noexcept;

// Whether a trimmed serial is one of the texts firmware puts where no serial
// was set ("To be filled by O.E.M.", "Not Specified", "0", "XXXXXXXX", ...).
bool is_placeholder_serial(std::string_view serial) noexcept;

} // namespace zu::zusysinfo
