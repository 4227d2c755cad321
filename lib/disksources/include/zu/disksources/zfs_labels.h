// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zu::disksources {

// The size from which libblkid looks for ZFS labels on a device.
inline constexpr uint64_t zfs_label_min_size = 64ULL * 1024 * 1024;

// Whether the device or image of `size` bytes behind `fd` may hold a ZFS
// label. ZFS writes four labels of 256 KiB, two at the start and two at the
// end (the end taken down to a multiple of 256 KiB), each holding its ring of
// uberblocks in its second half, an uberblock at every 1 KiB or a larger
// power of two, each beginning with the 64-bit magic 0x00bab10c in the
// pool's byte order. Where no such place holds the magic in either order,
// no label can be there; the unrounded end is looked at too. A read that
// fails or comes short answers "may". Reads at most 768 KiB, in 128 KiB
// reads, moving the file offset.
bool may_hold_zfs_labels(int fd, uint64_t size) noexcept;

} // namespace zu::disksources
