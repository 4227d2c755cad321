// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zu/disksources/signatures.h"
#include "zu/fs/dir.h"

// libblkid's prober (blkid_probe in blkid/blkid.h).
struct blkid_struct_probe;

namespace zu::disksources {

// Why a probe tells nothing of a device for sure.
enum class ProbeMiss : uint8_t {
    told_nothing,   // no reason given
    no_node,        // the node could not be looked at (stat(2)): Probed::error()
    not_the_device, // a node the probe may not read: another device's, or no block device
    not_opened,     // open(2) failed: Probed::error() (EACCES, EPERM, ENOMEDIUM...)
    changed,        // what was opened is not what was looked at
    failed,         // libblkid could not be made to read it, or a read failed
    ambivalent,     // signatures that contradict each other
    unconfirmed,    // "nothing found", not confirmed by a second look (libblkid short of memory)
    outlived_wait,  // the read outlived the time a call waits for it (bounded probe)
    still_waiting,  // a read of the disk given up on before is still under way
    no_thread,      // no thread could be made for the read: Probed::error()
};

// Why, and the errno of the call that failed (0 when none did).
struct ProbeFailure {
    ProbeMiss why = ProbeMiss::told_nothing;
    int error = 0;
};

// What a probe answers: the signatures read, or why it cannot tell.
class Probed {
public:
    Probed(Signatures found) noexcept : found_(std::move(found)) {}
    Probed(ProbeFailure failure) noexcept : failure_(failure) {}
    Probed(ProbeMiss miss, int error = 0) noexcept : failure_{miss, error} {}
    Probed(std::nullopt_t) noexcept {}

    explicit operator bool() const noexcept { return found_.has_value(); }
    bool has_value() const noexcept { return found_.has_value(); }
    // Only when there is a value.
    Signatures &operator*() &noexcept { return *found_; }
    const Signatures &operator*() const &noexcept { return *found_; }
    Signatures &&operator*() &&noexcept { return std::move(*found_); }
    Signatures *operator->() noexcept { return &*found_; }
    const Signatures *operator->() const noexcept { return &*found_; }

    // Only when there is none: why, and the errno of the call that failed
    // (0 when none did).
    ProbeMiss miss() const noexcept { return failure_.why; }
    int error() const noexcept { return failure_.error; }

private:
    std::optional<Signatures> found_;
    ProbeFailure failure_;
};

// Where a kernel partition lies in its disk: sys/class/block/<name>/{partition,start}.
struct PartitionSlot {
    uint32_t number = 0;
    std::optional<uint64_t> start; // in 512-byte sectors
};

// The disk a partition lies on, as the caller found it in sysfs: its node
// below the root ("dev/sda") and its number, and the partition's slot in it.
struct PartitionOnDisk {
    std::string disk_devnode;
    dev_t disk_devnum = 0;
    PartitionSlot slot;
};

struct PartitionEntry {
    std::string scheme;
    std::string type;
    std::string number;
};

// A libblkid prober of one's own, freed with it; null when there was no
// memory for it.
struct ProberFree {
    void operator()(blkid_struct_probe *prober) const noexcept;
};
using Prober = std::unique_ptr<blkid_struct_probe, ProberFree>;
Prober make_prober() noexcept;

// How a probe opens the nodes it reads and closes them again: openat(2) and
// close(2), as direct_node_opener() does. A probe reads a node only through
// a descriptor opened here, until it closes it here, so that an opener can
// tell which descriptor a probe reads at any moment and put another file in
// its place, cutting short a probe that is no longer waited for.
class NodeOpener {
public:
    constexpr NodeOpener() noexcept = default;
    // `rel` below the directory `dirfd` opened with `flags`; -1 with errno
    // when it is not.
    virtual int open(int dirfd, const char *rel, int flags) noexcept;
    virtual void close(int fd) noexcept;
    // The prober a probe reads every node with, one after another, kept by
    // the opener beyond the probe; null (as here) for the probe to make one
    // of its own for each node.
    virtual blkid_struct_probe *prober() noexcept { return nullptr; }

protected:
    ~NodeOpener() = default;
};
NodeOpener &direct_node_opener() noexcept;

// What a device's own sectors say: its file system and partition table, and
// for a partition its entry in its disk's table. An interface because
// reading a device needs a device (or an image file); tests use a fixture
// probe of their own.
class SignatureProbe {
public:
    virtual ~SignatureProbe() = default;

    // The signatures on the device node `devnode` below the root
    // ("dev/sda1"). With `expected`, a block device node of another number
    // is not read: a /dev named otherwise than the kernel names (a
    // container's) holds some other device under that name. `sector_size`
    // is the device's logical sector size as sysfs gives it (0: not known).
    // With `partition`, the entry describing the device is read from that
    // disk's table. None, and why, when the device cannot be read or tells
    // nothing for sure: "unknown", never an error.
    virtual Probed probe(std::string_view devnode, std::optional<dev_t> expected, uint32_t sector_size,
                         const PartitionOnDisk *partition) = 0;
};

// Which nodes a probe reads. On the live root a node is the device only
// when it is a block device of the device's number: a regular file there
// (a copy of an image in a container's own /dev) is some file, not the
// device. A fixture root holds images in the devices' place, read only
// when asked for.
enum class ProbedNodes {
    devices,
    devices_and_images,
};

// The probe through libblkid, reading device nodes below `root` (borrowed,
// to outlive the probe) on the calling thread, however long a device takes
// to answer; the library's calls read through a bounded one
// (zudiskinfo/bounded_probe.h). Out of memory, it unwinds
// (ARCHITECTURE.md, Running out of memory).
std::unique_ptr<SignatureProbe> make_libblkid_probe(const zu::fs::Dir &root, ProbedNodes nodes = ProbedNodes::devices);

// What the libblkid probe does, one step at a time, each node it reads
// opened and closed through `opener`.
//
// The node `devnode` as a stat(2) of it finds it (no device is read for
// that), when it is one the probe below may open: a block device (of
// `expected`'s number, when given) or, with devices_and_images, an image
// file; else nullopt, and why in `miss` (no_node, with `error`, or
// not_the_device) when given.
std::optional<struct stat> look_at_node(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                                        std::optional<dev_t> expected = std::nullopt, ProbeFailure *miss = nullptr);
//
// The signatures of the block device `devnode` (of `expected`'s number,
// when given) or, with devices_and_images, of an image file there, opened
// O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_NOCTTY only once a stat found it one,
// with the entry of `partition` when the node is a block device: the
// disk's node must be a block device of the disk's number. A block
// device's `sector_size`, when known, is handed to libblkid, which
// otherwise asks the device (BLKSSZGET) for the same queue value. None
// (ProbeMiss says why) when the node cannot be opened (EACCES, EPERM,
// ENOENT, ENOMEDIUM...), is not a node `nodes` lets be read, is a block
// device other than `expected`, or the probe fails or finds conflicting
// signatures. A partition table libblkid
// would read past the bounds of gpt_header.h is not read: its facts (the
// table's id, a partition's entry) are nullopt, the rest is probed. With
// `looked`, what look_at_node() found of `devnode` is not looked at again.
Probed probe_signatures(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                        std::optional<dev_t> expected = std::nullopt, const PartitionOnDisk *partition = nullptr,
                        uint32_t sector_size = 0, NodeOpener &opener = direct_node_opener(),
                        const struct stat *looked = nullptr);

// The entry for `slot` in the partition table of the disk `disk_devnode`
// (a node `nodes` lets be read, a block device of `expected`'s number when
// given): the entry of that number, checked against its start when it is
// known, else the entry starting there (the kernel and libblkid number
// alike, the start settles any doubt), `sector_size` as for
// probe_signatures(). nullopt when there is no table, no such entry, or a
// table past the bounds of gpt_header.h.
std::optional<PartitionEntry> probe_partition_entry(const zu::fs::Dir &root, std::string_view disk_devnode,
                                                    ProbedNodes nodes, const PartitionSlot &slot,
                                                    std::optional<dev_t> expected = std::nullopt, uint32_t sector_size = 0,
                                                    NodeOpener &opener = direct_node_opener());

} // namespace zu::disksources
