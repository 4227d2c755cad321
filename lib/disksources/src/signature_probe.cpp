// SPDX-License-Identifier: MIT
// Reading a device's signatures with libblkid, read-only, through the root.

#include "zu/disksources/signature_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <type_traits>
#include <utility>

#include "zu/disksources/gpt_header.h"
#include "zu/disksources/udev_encoding.h"
#include "zu/disksources/zfs_labels.h"

namespace zu::disksources {
namespace {

static_assert(std::is_same_v<blkid_probe, blkid_struct_probe *>, "Prober holds what blkid_new_probe() makes");

// A node opened through an opener, closed through it.
class OpenedNode {
public:
    OpenedNode(NodeOpener &opener, int fd) noexcept : opener_(&opener), fd_(fd) {}
    OpenedNode(OpenedNode &&other) noexcept : opener_(other.opener_), fd_(std::exchange(other.fd_, -1)) {}
    OpenedNode &operator=(OpenedNode &&) = delete;
    ~OpenedNode()
    {
        if (fd_ >= 0)
            opener_->close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    NodeOpener *opener_;
    int fd_;
};

// An opened device with the prober reading it, the opener's or one of its
// own. The prober borrows the fd, so it is declared after it and goes first.
struct OpenProbe {
    OpenedNode fd;
    struct stat st {};
    Prober own;
    blkid_probe probe = nullptr;
};

// Whether `st` is a node a probe may open: a block device or, where `nodes`
// says so, an image file. Anything else (a FIFO, a character device) could
// block or have side effects.
bool may_open(const struct stat &st, ProbedNodes nodes, std::optional<dev_t> expected) noexcept
{
    if (S_ISREG(st.st_mode))
        return nodes == ProbedNodes::devices_and_images;
    return S_ISBLK(st.st_mode) && (!expected || st.st_rdev == *expected);
}

// Opens `devnode` for reading only, once it was looked at (`looked`, else
// here). Opening a character device or a FIFO can act by itself (a
// terminal, a tape), and another device's node is not to be touched.
// O_NOCTTY in case a terminal is swapped in between; what was opened is
// checked to be what was looked at. nullopt, and why in `miss`, when it
// cannot be read.
std::optional<OpenProbe> open_probe(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                                    std::optional<dev_t> expected, uint32_t sector_size, NodeOpener &opener,
                                    ProbeFailure &miss, const struct stat *looked = nullptr)
{
    const std::string rel = zu::fs::relative_path(devnode);
    std::optional<struct stat> seen;
    if (looked)
        seen = *looked;
    else
        seen = look_at_node(root, devnode, nodes, expected, &miss);
    if (!seen)
        return std::nullopt;
    if (!may_open(*seen, nodes, expected)) {
        miss = {ProbeMiss::not_the_device, 0};
        return std::nullopt;
    }
    OpenProbe open{OpenedNode(opener, opener.open(root.fd(), rel.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)),
                   {},
                   nullptr,
                   nullptr};
    if (open.fd.get() < 0 || ::fstat(open.fd.get(), &open.st) != 0) {
        miss = {ProbeMiss::not_opened, errno};
        return std::nullopt;
    }
    if (!may_open(open.st, nodes, expected) || open.st.st_dev != seen->st_dev || open.st.st_ino != seen->st_ino) {
        miss = {ProbeMiss::changed, 0};
        return std::nullopt;
    }
    open.probe = opener.prober();
    if (!open.probe) {
        open.own = make_prober();
        open.probe = open.own.get();
    }
    // Handing over the device resets whatever the prober held of another.
    // The sector size after it, for the same reason; an image keeps
    // libblkid's 512.
    if (!open.probe || blkid_probe_set_device(open.probe, open.fd.get(), 0, 0) != 0 ||
        (sector_size != 0 && S_ISBLK(open.st.st_mode) && blkid_probe_set_sectorsize(open.probe, sector_size) != 0)) {
        miss = {ProbeMiss::failed, errno};
        return std::nullopt;
    }
    return open;
}

// Whether libblkid may be let read the partition table of `open`: a GPT
// header may claim a table of any size, which libblkid reads whole
// (gpt_header.h). Past the bound the table's facts are unknown.
bool table_within_bounds(const OpenProbe &open) noexcept
{
    blkid_probe probe = open.probe;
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

std::optional<struct stat> look_at_node(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes,
                                        std::optional<dev_t> expected, ProbeFailure *miss)
{
    auto seen = root.stat(zu::fs::relative_path(devnode));
    if (!seen || !may_open(*seen, nodes, expected)) {
        if (miss)
            *miss = seen ? ProbeFailure{ProbeMiss::not_the_device, 0} : ProbeFailure{ProbeMiss::no_node, seen.error()};
        return std::nullopt;
    }
    return *seen;
}

Probed probe_signatures(const zu::fs::Dir &root, std::string_view devnode, ProbedNodes nodes, std::optional<dev_t> expected,
                        const PartitionOnDisk *partition, uint32_t sector_size, NodeOpener &opener,
                        const struct stat *looked)
{
    ProbeFailure miss;
    auto open = open_probe(root, devnode, nodes, expected, sector_size, opener, miss, looked);
    if (!open)
        return miss;
    blkid_probe probe = open->probe;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_UUID);
    // The table's type and id only; the entry of a partition is read from its
    // disk below, through the root, rather than by libblkid opening the disk
    // by a /dev path of its own.
    blkid_probe_enable_partitions(probe, table_within_bounds(*open) ? 1 : 0);
    // libblkid's ZFS prober reads and clears a MiB of label buffers on every
    // device of its size; where no uberblock can be, it is left out, and
    // the answer is the same. The size is the one libblkid took when it was
    // handed the device (BLKGETSIZE64, or the image's st_size).
    const blkid_loff_t size = blkid_probe_get_size(probe);
    if (size >= 0 && static_cast<uint64_t>(size) >= zfs_label_min_size &&
        !may_hold_zfs_labels(open->fd.get(), static_cast<uint64_t>(size))) {
        char zfs[] = "zfs_member";
        char *names[] = {zfs, nullptr};
        if (blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_NOTIN, names) != 0)
            return Probed(ProbeMiss::failed, errno);
    }
    // 0: found, 1: nothing found; -2 (conflicting signatures) and -1 are unknown.
    errno = 0;
    int rc = blkid_do_safeprobe(probe);
    if (rc == -2)
        return ProbeMiss::ambivalent;
    if (rc < 0)
        return Probed(ProbeMiss::failed, errno);
    // libblkid says "nothing found" too where a prober could not get memory
    // for what it reads: a second probe, from the buffers the first read and
    // keeps (no read of the device again), confirms it, or nothing is known.
    // Of the file systems only: a table missed so gives no PTUUID, which is
    // then unknown, the value it has when a table names none.
    if (rc == 1) {
        blkid_probe_enable_partitions(probe, 0);
        if (blkid_do_safeprobe(probe) != 1)
            return ProbeMiss::unconfirmed;
    }

    // The PART_ENTRY_* names stay unset here: they come from the disk, below.
    Signatures result;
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
                                               partition->disk_devnum, sector_size, opener)) {
            result.entry_scheme = std::move(entry->scheme);
            result.entry_type = std::move(entry->type);
            result.entry_number = std::move(entry->number);
        }
    }
    return result;
}

std::optional<PartitionEntry> probe_partition_entry(const zu::fs::Dir &root, std::string_view disk_devnode,
                                                    ProbedNodes nodes, const PartitionSlot &slot,
                                                    std::optional<dev_t> expected, uint32_t sector_size, NodeOpener &opener)
{
    ProbeFailure why_not; // a partition's entry unknown is no miss of its own
    auto open = open_probe(root, disk_devnode, nodes, expected, sector_size, opener, why_not);
    if (!open)
        return std::nullopt;
    if (!table_within_bounds(*open))
        return std::nullopt;
    blkid_probe probe = open->probe;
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
        bool same_start = slot.start && static_cast<uint64_t>(blkid_partition_get_start(partition)) == *slot.start;
        if (blkid_partition_get_partno(partition) == static_cast<int>(slot.number) && (!slot.start || same_start))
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
        const auto end =
            std::to_chars(hex + 2, hex + sizeof hex, static_cast<unsigned>(blkid_partition_get_type(found)), 16);
        entry.type.assign(hex, end.ptr);
    }
    entry.number = std::to_string(blkid_partition_get_partno(found));
    return entry;
}

void ProberFree::operator()(blkid_struct_probe *prober) const noexcept
{
    blkid_free_probe(prober);
}

Prober make_prober() noexcept
{
    return Prober(blkid_new_probe());
}

int NodeOpener::open(int dirfd, const char *rel, int flags) noexcept
{
    return ::openat(dirfd, rel, flags);
}

void NodeOpener::close(int fd) noexcept
{
    ::close(fd);
}

namespace {

// Nothing to make or destroy: it is there before any call and after exit
// began.
class DirectNodeOpener final : public NodeOpener {};
DirectNodeOpener direct_opener;

} // namespace

NodeOpener &direct_node_opener() noexcept
{
    return direct_opener;
}

namespace {

class LibblkidProbe final : public SignatureProbe {
public:
    LibblkidProbe(const zu::fs::Dir &root, ProbedNodes nodes) : root_(root), nodes_(nodes) {}

    Probed probe(std::string_view devnode, std::optional<dev_t> expected, uint32_t sector_size,
                 const PartitionOnDisk *partition) override
    {
        return probe_signatures(root_, devnode, nodes_, expected, partition, sector_size);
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
