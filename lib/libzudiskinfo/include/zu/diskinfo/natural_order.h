#pragma once

#include <string_view>

namespace zu::diskinfo {

// The order disks are listed in: runs of digits compare as numbers (loop2
// before loop10); runs of letters of one family (same first two letters)
// compare by length first, the way the kernel counts its suffixes (sdz before
// sdaa), and otherwise alphabetically (nvme0n1, sda, vda).
bool natural_less(std::string_view a, std::string_view b) noexcept;

} // namespace zu::diskinfo
