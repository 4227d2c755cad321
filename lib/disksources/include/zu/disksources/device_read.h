// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zu::disksources {

// The whole of [offset, offset + size) of the device or image behind `fd`
// read into `buffer` by pread(2), one call where the media gives it all at
// once (libblkid, which seeks before each read, sets the offset it reads
// at itself). False when a call failed or the media ended first.
bool read_at(int fd, char *buffer, uint64_t size, uint64_t offset) noexcept;

} // namespace zu::disksources
