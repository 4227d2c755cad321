// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace zu::zudiskinfo {

// The disks of this process that a read no call waits for any more is still
// under way on (bounded_probe.h): a later call gives their media's facts as
// unknown at once rather than wait on them again, until that read returns.
// A disk is its whole disk's device number, as a stalled disk stalls its
// partitions too; it is counted once for each read given up on, so that it
// stays until the last of them returned.
//
// The table lives on a page the kernel hands zeroed to a child made by
// fork(2) or clone(2) without CLONE_VM (zu/process/per_process.h): a child, which has
// none of its parent's reads, starts with none, and never waits on them.
// The page is mapped at the first read given up on and never unmapped: a
// read may return while the process exits (its static destructors run) or
// after the library was closed (a read given up on keeps it loaded,
// bounded_probe.h), and its thread then still takes itself off it. So the
// object has no destructor, and one that was never used maps nothing.
//
// Lock-free: each slot holds a disk and its count, and a disk may hold more
// than one slot, raced for by two threads at once; it is waited on while
// any of its slots counts.
class PendingReads {
public:
    constexpr PendingReads() noexcept = default;
    PendingReads(const PendingReads &) = delete;
    PendingReads &operator=(const PendingReads &) = delete;

    // Whether a read of `disk` is still under way.
    bool waiting(dev_t disk) const noexcept;

    // Counts a read of `disk` given up on. False when it cannot be kept
    // (no page could be mapped, the kernel cannot wipe one in a child, every
    // slot is taken, a number the kernel never gives): later calls then
    // wait on the disk for their own reads.
    bool add(dev_t disk) noexcept;

    // The read counted by a successful add() returned.
    void remove(dev_t disk) noexcept;

private:
    struct Table;
    Table *table_or_map() noexcept;

    std::atomic<Table *> table_{nullptr};
};

} // namespace zu::zudiskinfo
