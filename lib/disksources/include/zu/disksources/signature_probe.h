// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zu/disksources/signatures.h"
#include "zu/fs/dir.h"

namespace zu::disksources {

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
    // disk's table. nullopt when the device cannot be read or tells nothing
    // for sure: "unknown", never an error.
    virtual std::optional<Signatures> probe(std::string_view devnode, std::optional<dev_t> expected,
                                            uint32_t sector_size, const PartitionOnDisk *partition) = 0;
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
std::unique_ptr<SignatureProbe> make_libblkid_probe(const zu::fs::Dir &root,
                                                    ProbedNodes nodes = ProbedNodes::devices);

// What the libblkid probe does, one step at a time, each node it reads
// opened and closed through `opener`.
//
// The node `devnode` as a stat(2) of it finds it (no device is read for
// that), when it is one the probe below may open: a block device (of
// `expected`'s number, when given) or, with devices_and_images, an image
// file; else nullopt.
std::optional<struct stat> look_at_node(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                                        std::optional<dev_t> expected = std::nullopt);
//
// The signatures of the block device `devnode` (of `expected`'s number,
// when given) or, with devices_and_images, of an image file there, opened
// O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_NOCTTY only once a stat found it one,
// with the entry of `partition` when the node is a block device: the
// disk's node must be a block device of the disk's number. A block
// device's `sector_size`, when known, is handed to libblkid, which
// otherwise asks the device (BLKSSZGET) for the same queue value. nullopt when
// the node cannot be opened (EACCES, EPERM, ENOENT, ENOMEDIUM...), is not
// a node `nodes` lets be read, is a block device other than `expected`, or
// the probe fails or finds conflicting signatures. A partition table libblkid
// would read past the bounds of gpt_header.h is not read: its facts (the
// table's id, a partition's entry) are nullopt, the rest is probed. With
// `looked`, what look_at_node() found of `devnode` is not looked at again.
std::optional<Signatures> probe_signatures(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                                           std::optional<dev_t> expected = std::nullopt,
                                           const PartitionOnDisk *partition = nullptr, uint32_t sector_size = 0,
                                           NodeOpener &opener = direct_node_opener(),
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
                                                    std::optional<dev_t> expected = std::nullopt,
                                                    uint32_t sector_size = 0,
                                                    NodeOpener &opener = direct_node_opener());

} // namespace zu::disksources
