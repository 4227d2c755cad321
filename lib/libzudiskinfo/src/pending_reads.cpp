// SPDX-License-Identifier: MIT
#include "zudiskinfo/pending_reads.h"

#include <sys/sysmacros.h>

#include <cstddef>
#include <new>

#include "zu/process/per_process.h"

namespace zu::zudiskinfo {

// One page of slots: the disk in the high half of a slot, its count in the
// low half; 0 is a free slot. The kernel zeroes the page in a child, which
// makes every slot free.
struct PendingReads::Table {
    static constexpr std::size_t slots = 4096 / sizeof(std::atomic<uint64_t>);
    std::atomic<uint64_t> slot[slots];
};
static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t) && std::atomic<uint64_t>::is_always_lock_free);

namespace {

constexpr uint64_t count_mask = 0xffff'ffff;

// The kernel's own 32-bit number of a device (12 bits of major, 20 of
// minor), 0 for one it never gives: no device is 0:0.
uint32_t key_of(dev_t disk) noexcept
{
    const unsigned maj = major(disk), min = minor(disk);
    if (maj >= (1U << 12) || min >= (1U << 20))
        return 0;
    return static_cast<uint32_t>(maj) << 20 | min;
}

uint32_t key_in(uint64_t slot) noexcept
{
    return static_cast<uint32_t>(slot >> 32);
}

} // namespace

PendingReads::Table *PendingReads::table_or_map() noexcept
{
    if (Table *table = table_.load(std::memory_order_acquire))
        return table;
    void *page = zu::process::map_fork_wiped_page();
    if (!page)
        return nullptr;
    Table *made = new (page) Table{};
    Table *raced = nullptr;
    if (table_.compare_exchange_strong(raced, made, std::memory_order_acq_rel))
        return made;
    zu::process::unmap_fork_wiped_page(page);
    return raced;
}

bool PendingReads::waiting(dev_t disk) const noexcept
{
    const Table *table = table_.load(std::memory_order_acquire);
    const uint32_t key = key_of(disk);
    if (!table || !key)
        return false;
    for (const auto &slot : table->slot) {
        const uint64_t value = slot.load(std::memory_order_acquire);
        if (key_in(value) == key && (value & count_mask) != 0)
            return true;
    }
    return false;
}

bool PendingReads::add(dev_t disk) noexcept
{
    const uint32_t key = key_of(disk);
    Table *table = key ? table_or_map() : nullptr;
    if (!table)
        return false;
    // A slot of the disk's counts one more; else a free one is taken.
    for (auto &slot : table->slot) {
        uint64_t value = slot.load(std::memory_order_acquire);
        while (key_in(value) == key && (value & count_mask) != 0 && (value & count_mask) != count_mask)
            if (slot.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel))
                return true;
    }
    const uint64_t first = static_cast<uint64_t>(key) << 32 | 1;
    for (auto &slot : table->slot) {
        uint64_t free = 0;
        if (slot.compare_exchange_strong(free, first, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void PendingReads::remove(dev_t disk) noexcept
{
    Table *table = table_.load(std::memory_order_acquire);
    const uint32_t key = key_of(disk);
    if (!table || !key)
        return;
    for (auto &slot : table->slot) {
        uint64_t value = slot.load(std::memory_order_acquire);
        while (key_in(value) == key && (value & count_mask) != 0) {
            const uint64_t less = (value & count_mask) == 1 ? 0 : value - 1;
            if (slot.compare_exchange_weak(value, less, std::memory_order_acq_rel))
                return;
        }
    }
}

} // namespace zu::zudiskinfo
