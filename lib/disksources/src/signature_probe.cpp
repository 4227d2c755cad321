// SPDX-License-Identifier: MIT
// Reading a device's signatures with libblkid, read-only, through the root.

#include "zu/disksources/signature_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <charconv>
#include <memory>
#include <type_traits>

#include "zu/disksources/gpt_header.h"
#include "zu/disksources/udev_encoding.h"
#include "zu/disksources/zfs_labels.h"
#include "zu/fs/unique_fd.h"

namespace zu::disksources {
namespace {

struct ProbeFree {
    void operator()(blkid_probe probe) const noexcept { blkid_free_probe(probe); }
};
using ProbePtr = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

// An opened device with the probe reading it. The probe borrows the fd, so it
// is declared after it and goes first.
struct OpenProbe {
    zu::fs::UniqueFd fd;
    struct stat st {};
    ProbePtr probe;
};

// Opens `devnode` for reading only; a block device or, where `nodes` says so,
// an image file. Anything else (a FIFO, a character device) could block or
// have side effects.
std::optional<OpenProbe> open_probe(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                                    std::optional<dev_t> expected)
{
    // Looked at before it is opened: opening a character device or a FIFO
    // can act by itself (a terminal, a tape), and another device's node is
    // not to be touched. O_NOCTTY in case a terminal is swapped in between;
    // what was opened is checked to be what was looked at.
    const std::string rel = zu::fs::relative_path(devnode);
    auto seen = root.stat(rel);
    const auto wanted = [&](const struct stat &st) {
        if (S_ISREG(st.st_mode))
            return nodes == ProbedNodes::devices_and_images;
        return S_ISBLK(st.st_mode) && (!expected || st.st_rdev == *expected);
    };
    if (!seen || !wanted(*seen))
        return std::nullopt;
    OpenProbe open;
    open.fd.reset(::openat(root.fd(), rel.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!open.fd || ::fstat(open.fd.get(), &open.st) != 0)
        return std::nullopt;
    if (!wanted(open.st) || open.st.st_dev != seen->st_dev || open.st.st_ino != seen->st_ino)
        return std::nullopt;
    open.probe.reset(blkid_new_probe());
    if (!open.probe || blkid_probe_set_device(open.probe.get(), open.fd.get(), 0, 0) != 0)
        return std::nullopt;
    return open;
}

// The size in bytes of what `open` reads, as libblkid takes it.
std::optional<uint64_t> size_of(const OpenProbe &open) noexcept
{
    if (S_ISREG(open.st.st_mode))
        return static_cast<uint64_t>(open.st.st_size);
    uint64_t size = 0;
    if (::ioctl(open.fd.get(), BLKGETSIZE64, &size) != 0)
        return std::nullopt;
    return size;
}

// Whether libblkid may be let read the partition table of `open`: a GPT
// header may claim a table of any size, which libblkid reads whole
// (gpt_header.h). Past the bound the table's facts are unknown.
bool table_within_bounds(const OpenProbe &open) noexcept
{
    blkid_probe probe = open.probe.get();
    return gpt_within_bounds(open.fd.get(), static_cast<uint64_t>(blkid_probe_get_size(probe)),
                             blkid_probe_get_sectorsize(probe));
}

std::optional<std::string> probe_value(blkid_probe probe, const char *name)
{
    const char *data = nullptr;
    if (blkid_probe_lookup_value(probe, name, &data, nullptr) != 0 || !data || !*data)
        return std::nullopt;
    return std::string(data);
}

} // namespace

std::optional<ProbeResult> probe_signatures(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                                            std::optional<dev_t> expected, const PartitionOnDisk *partition)
{
    auto open = open_probe(root, devnode, nodes, expected);
    if (!open)
        return std::nullopt;
    blkid_probe probe = open->probe.get();
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                                 BLKID_SUBLKS_UUID);
    // The table's type and id only; the entry of a partition is read from its
    // disk below, through the root, rather than by libblkid opening the disk
    // by a /dev path of its own.
    blkid_probe_enable_partitions(probe, table_within_bounds(*open) ? 1 : 0);
    // libblkid's ZFS prober reads and clears a MiB of label buffers on every
    // device of its size; where no uberblock can be, it is left out, and
    // the answer is the same.
    const std::optional<uint64_t> size = size_of(*open);
    if (size && *size >= zfs_label_min_size && !may_hold_zfs_labels(open->fd.get(), *size)) {
        char zfs[] = "zfs_member";
        char *names[] = {zfs, nullptr};
        if (blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_NOTIN, names) != 0)
            return std::nullopt;
    }
    // 0: found, 1: nothing found; -2 (conflicting signatures) and -1 are unknown.
    int rc = blkid_do_safeprobe(probe);
    if (rc < 0)
        return std::nullopt;
    // libblkid says "nothing found" too where a prober could not get memory
    // for what it reads: a second probe, from the buffers the first read and
    // keeps (no read of the device again), confirms it, or nothing is known.
    if (rc == 1 && blkid_do_safeprobe(probe) != 1)
        return std::nullopt;

    // The PART_ENTRY_* names stay unset here: they come from the disk, below.
    ProbeResult result;
    for (const FactName &name : fact_names)
        result.*name.fact = probe_value(probe, name.blkid);
    // udev's blkid builtin stores the UUID made "safe" (ID_FS_UUID): the
    // same device gives the same value by either way.
    if (result.fs_uuid) {
        std::string safe = udev_safe_string(*result.fs_uuid);
        result.fs_uuid = safe.empty() ? std::nullopt : std::optional<std::string>(std::move(safe));
    }

    if (partition && S_ISBLK(open->st.st_mode)) {
        open.reset(); // the partition's node is not needed while its disk is read
        // The node must be the disk sysfs names: a /dev out of step with the
        // kernel (a container's own) would give another disk's table.
        if (auto entry = probe_partition_entry(root, partition->disk_devnode, ProbedNodes::devices, partition->slot,
                                               partition->disk_devnum)) {
            result.part_entry_scheme = std::move(entry->scheme);
            result.part_entry_type = std::move(entry->type);
            result.part_entry_number = std::move(entry->number);
        }
    }
    return result;
}

std::optional<PartitionEntry> probe_partition_entry(const zu::fs::Dir &root, std::string_view disk_devnode,
                                                    ProbedNodes nodes, const PartitionSlot &slot,
                                                    std::optional<dev_t> expected)
{
    auto open = open_probe(root, disk_devnode, nodes, expected);
    if (!open)
        return std::nullopt;
    if (!table_within_bounds(*open))
        return std::nullopt;
    blkid_probe probe = open->probe.get();
    blkid_probe_enable_superblocks(probe, 0);
    blkid_probe_enable_partitions(probe, 1);
    blkid_partlist list = blkid_probe_get_partitions(probe);
    if (!list)
        return std::nullopt;

    blkid_partition found = nullptr;
    blkid_partition at_start = nullptr;
    const int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count && !found; ++i) {
        blkid_partition partition = blkid_partlist_get_partition(list, i);
        if (!partition)
            continue;
        bool same_start = slot.start &&
                          static_cast<uint64_t>(blkid_partition_get_start(partition)) == *slot.start;
        if (blkid_partition_get_partno(partition) == static_cast<int>(slot.number) &&
            (!slot.start || same_start))
            found = partition;
        else if (same_start && !at_start)
            at_start = partition;
    }
    if (!found)
        found = at_start;
    if (!found)
        return std::nullopt;

    PartitionEntry entry;
    const char *scheme = blkid_parttable_get_type(blkid_partition_get_table(found));
    if (!scheme)
        return std::nullopt;
    entry.scheme = scheme;
    // GPT (and some other schemes) name the type by a string, MBR by a number;
    // written as udev writes ID_PART_ENTRY_TYPE.
    if (const char *type = blkid_partition_get_type_string(found)) {
        entry.type = type;
    } else {
        char hex[16] = "0x";
        const auto end = std::to_chars(hex + 2, hex + sizeof hex,
                                       static_cast<unsigned>(blkid_partition_get_type(found)), 16);
        entry.type.assign(hex, end.ptr);
    }
    entry.number = std::to_string(blkid_partition_get_partno(found));
    return entry;
}

namespace {

class LibblkidProbe final : public SignatureProbe {
public:
    LibblkidProbe(const zu::fs::Dir &root, ProbedNodes nodes) : root_(root), nodes_(nodes) {}

    std::optional<ProbeResult> probe(std::string_view devnode, std::optional<dev_t> expected,
                                     const PartitionOnDisk *partition) override
    {
        return probe_signatures(root_, devnode, nodes_, expected, partition);
    }

private:
    const zu::fs::Dir &root_;
    const ProbedNodes nodes_;
};

} // namespace

std::unique_ptr<SignatureProbe> make_libblkid_probe(const zu::fs::Dir &root, ProbedNodes nodes)
{
    return std::make_unique<LibblkidProbe>(root, nodes);
}

} // namespace zu::disksources
