// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace zu::zudiskinfo {

// The order disks are listed in: runs of digits compare as numbers (loop2
// before loop10); runs of letters of one family (same first two letters)
// compare by length first, the way the kernel counts its suffixes (sdz before
// sdaa), and otherwise alphabetically (nvme0n1, sda, vda).
//
// natural_key() writes a name as bytes whose plain order is that order, so a
// long list is sorted by keys made once per name rather than by parsing both
// names at every comparison.
std::string natural_key(std::string_view name);

} // namespace zu::zudiskinfo
