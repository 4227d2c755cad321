// SPDX-License-Identifier: MIT
#include "zu/disksources/zfs_labels.h"

#include <cstring>

#include "zu/disksources/device_read.h"
#include "zu/fs/buffer.h"

namespace zu::disksources {

namespace {

constexpr uint64_t label_size = 256 * 1024;
constexpr uint64_t ring_offset = 128 * 1024; // the uberblocks, in a label's second half
constexpr uint64_t ring_size = label_size - ring_offset;
constexpr uint64_t smallest_uberblock = 1024;
constexpr uint64_t uberblock_magic = 0x00bab10c;

uint64_t byte_swapped(uint64_t value) noexcept
{
    return __builtin_bswap64(value);
}

// Whether the ring read into `ring` holds the magic at an uberblock's place.
bool holds_magic(const char *ring) noexcept
{
    for (uint64_t at = 0; at < ring_size; at += smallest_uberblock) {
        uint64_t word;
        std::memcpy(&word, ring + at, sizeof word);
        if (word == uberblock_magic || byte_swapped(word) == uberblock_magic)
            return true;
    }
    return false;
}

} // namespace

bool may_hold_zfs_labels(int fd, uint64_t size) noexcept
{
    if (size < 4 * label_size)
        return true; // libblkid does not look below zfs_label_min_size; nothing to spare
    const uint64_t rounded = size - size % label_size;
    const uint64_t labels[] = {
        0, label_size, rounded - 2 * label_size, rounded - label_size, size - 2 * label_size, size - label_size};
    const std::size_t count = rounded == size ? 4 : 6;
    zu::fs::Buffer ring(zu::fs::allocate_buffer(ring_size));
    if (!ring)
        return true;
    for (std::size_t i = 0; i < count; ++i)
        if (!read_at(fd, ring.get(), ring_size, labels[i] + ring_offset) || holds_magic(ring.get()))
            return true;
    return false;
}

} // namespace zu::disksources
