// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "zu/disksources/signature_probe.h"
#include "zu/fs/dir.h"
#include "zudiskinfo/pending_reads.h"

namespace zu::zudiskinfo {

// How long a call waits for a device's own sectors: a healthy disk answers
// a probe in milliseconds (some hundred reads of a few KiB), a USB stick in
// a few hundred at worst; a disk that takes longer (a stalled or failing
// one, an unreachable network block device, a disk spinning up) leaves its
// media's facts unknown for this call. Well within the two seconds a record
// may take, with the rest of a record a few milliseconds.
inline constexpr std::chrono::milliseconds device_wait{1000};

// The stack of a probe's thread: the probe of a device with every one of
// libblkid's probers tried takes some 10 KiB of it; a dozen times that, for
// sanitizer builds and other libblkid versions, without the 8 MiB of
// address space a thread takes by default.
inline constexpr std::size_t probe_stack_size = 128 * 1024;

// What a probe's thread is asked, in copies of its own: the call that asked
// may return before it is done.
struct ProbeQuestion {
    std::string devnode;
    std::optional<dev_t> expected;
    uint32_t sector_size = 0;
    std::optional<zu::disksources::PartitionOnDisk> partition;
    zu::disksources::ProbedNodes nodes = zu::disksources::ProbedNodes::devices;
    // The node as the call found it, before any thread.
    struct stat looked {};
};

// A probe's work in two steps: a look at the node `question` names, made by
// the call and reading no device (nullopt: nothing to read, why in `miss`,
// and no thread is made), then the reading, on the thread: the signatures
// read through `root`, every node opened and closed through `opener`.
struct ProbeWork {
    std::optional<struct stat> (*look)(const zu::fs::Dir &root, const ProbeQuestion &question,
                                       zu::disksources::ProbeFailure &miss);
    zu::disksources::Probed (*read)(const zu::fs::Dir &root, const ProbeQuestion &question,
                                    zu::disksources::NodeOpener &opener);
};

// The library's work: look_at_node() and probe_signatures()
// (signature_probe.h).
extern const ProbeWork signature_work;

// A probe whose device I/O (the open, ioctls, seeks and reads) is made on a
// thread of its own, made for the call, which waits for it `wait` at most
// and, past that, answers none (outlived_wait), as for a device that cannot be read. The
// call itself only looks at the node (a stat reads no device), and makes no
// thread for a node there is nothing to read of. A healthy call's thread is
// gone (joined) before the call returns. One given up on:
//   - goes on alone, holding what it needs (a share of `root`, its own
//     question, the probe) until its read returns, then frees it all and
//     ends; the descriptor it reads is then replaced by one that reads
//     nothing (the root's O_PATH one), so that the read that was waited for
//     is its last;
//   - counts its disk (a partition's disk) in `pending` until it ends: a
//     later probe of that disk answers none (still_waiting) at once, without a thread;
//   - keeps the shared object holding this code loaded (dlopen with
//     RTLD_NODELETE), so that a dlclose(3) meanwhile leaves it code and
//     data to return into.
// The libblkid prober the thread reads with is made by the call and freed
// by it once it joined the thread (by the thread, given up on): what
// libblkid kept of the device goes back to the allocator of the thread
// that goes on, which costs a healthy probe less (bench/README.md).
// The thread has every signal blocked (a caller's handler never runs on
// it), cannot be cancelled, has a stack of probe_stack_size, and the
// caller's view: its mount namespace, root and credentials. Where no thread can be made (no memory
// or address space, a limit on threads, a filter denying clone), the answer
// is none (no_thread). Out of memory in the thread, the call unwinds as for its own
// (out_of_memory.h). `pending` outlives every thread made (the library's
// is never destroyed).
std::unique_ptr<zu::disksources::SignatureProbe>
make_bounded_probe(std::shared_ptr<const zu::fs::Dir> root, PendingReads &pending,
                   zu::disksources::ProbedNodes nodes = zu::disksources::ProbedNodes::devices,
                   const ProbeWork &work = signature_work, std::chrono::milliseconds wait = device_wait);

} // namespace zu::zudiskinfo
