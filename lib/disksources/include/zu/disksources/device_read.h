// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zu::disksources {

// The whole of [offset, offset + size) of the device or image behind `fd`
// read into `buffer`: lseek(2) and read(2), as libblkid reads (the library
// calls nothing else for it), moving the file offset. False when a call
// failed or the media ended first.
bool read_at(int fd, char *buffer, uint64_t size, uint64_t offset) noexcept;

} // namespace zu::disksources
