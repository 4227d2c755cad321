// SPDX-License-Identifier: MIT
// The facts of one block device, read in one pass before any rule is applied.

#include <sys/sysmacros.h>

#include <cerrno>

#include "block_device.h"
#include "bus_path.h"
#include "classification.h"
#include "device_facts.h"
#include "device_mount.h"
#include "disk_sequence.h"
#include "identity_rules.h"
#include "size.h"
#include "storage_rules.h"
#include "sysfs_identity.h"
#include "zu/text.h"

namespace zu::diskinfo {

namespace {

// Majors whose media libblkid is not to be woken for: floppies and CD/DVD
// drives (probing spins them up or waits for a drive with no disc).
constexpr unsigned floppy_major = 2;
constexpr unsigned optical_major = 11;

// Where the partition lies in its disk, for the probe to find its entry.
zu::disksources::PartitionOnDisk partition_on_disk(const BlockDevice &partition, const BlockDevice &disk)
{
    zu::disksources::PartitionOnDisk on_disk;
    on_disk.disk_devnode = device_node(disk.name);
    on_disk.disk_devnum = disk.devnum;
    on_disk.slot.number = partition.partition_number;
    // Without its start the entry is found by number alone.
    on_disk.slot.start = partition.dir.read_u64("start").get();
    return on_disk;
}

// Whether an md array holds the partition (holders/md0). No holders
// directory, no holder; one that cannot be listed leaves the kind unknown,
// and the kind is no optional fact.
zu::fs::Result<bool> held_by_md(const zu::fs::Dir &device)
{
    auto holders = device.list("holders");
    if (!holders) {
        if (holders.error() == ENOENT)
            return false;
        return holders.failure();
    }
    for (std::string_view holder : *holders)
        if (zu::text::starts_with(holder, "md"))
            return true;
    return false;
}

// The facts classification looks at beyond the identity: a USB disk's
// `removable` (none: a fixed disk; one that cannot be read leaves the kind
// unknown), and the rotational flag where no rotation rate is known.
void read_classification_facts(const BlockDevice &disk, DeviceFacts &facts)
{
    const BusPath where = disk_bus_path(facts);
    if (where.bus == Bus::Usb) {
        auto removable = disk.dir.read_flag("removable");
        if (removable)
            facts.removable = *removable;
        else if (!zu::fs::is_absent(removable.error()))
            facts.removable = std::nullopt;
    }
    if (!rotation_rate(facts) && needs_rotational_flag(where))
        facts.rotational = disk.dir.read_flag("queue/rotational").get();
}

// The entry udev keeps for `device`, unless it was written for other media
// than the disk's `diskseq` (when the kernel numbers media): then there is
// none to believe.
std::optional<zu::disksources::Properties> current_entry(zu::disksources::UdevDatabase &udev,
                                                         const BlockDevice &device,
                                                         std::optional<uint64_t> diskseq,
                                                         std::initializer_list<zu::disksources::KeyNames> keys)
{
    auto entry = udev.entry(device.devnum, device.sys_path, keys);
    if (entry && diskseq && !zu::disksources::entry_of_media(*entry, *diskseq))
        entry.reset();
    return entry;
}

} // namespace

zu::fs::Result<DeviceFacts> gather_facts(const zu::fs::Dir &root, std::string_view name, const FactSources &sources)
{
    auto device = open_block_device(root, name);
    if (!device)
        return device.failure();
    // A partition has the size and number of its own; identity and
    // classification are its disk's.
    std::optional<BlockDevice> parent;
    if (device->is_partition) {
        auto found = parent_disk(root, *device);
        if (!found)
            return found.failure();
        parent = std::move(*found);
    }
    const BlockDevice &disk = parent ? *parent : *device;
    // Read before any fact of the media, and again after the last.
    auto first_diskseq = read_disk_sequence(disk);
    if (!first_diskseq)
        return first_diskseq.failure();
    const std::optional<uint64_t> diskseq = *first_diskseq;

    DeviceFacts facts;
    facts.name = device->name;
    facts.devnum = device->devnum;
    facts.is_partition = device->is_partition;
    auto sector_size = read_sector_size(disk.dir);
    if (!sector_size)
        return sector_size.failure();
    facts.sector_size = *sector_size;
    auto units = read_size_units(device->dir);
    if (!units)
        return units.failure();
    facts.size_units = *units;
    if (!device->is_partition) {
        auto partitions = count_partitions(device->dir, device->name);
        if (!partitions)
            return partitions.failure();
        facts.partition_count = *partitions;
    }

    // Each entry is asked for the keys taken from it: a disk's identity and
    // storage facts, or a partition's storage facts and its disk's identity.
    using zu::disksources::identity_keys;
    using zu::disksources::media_keys;
    const zu::disksources::KeyNames storage_keys = storage_udev_keys(device->is_partition);
    facts.udev = parent ? current_entry(sources.udev, *device, diskseq, {storage_keys, media_keys})
                        : current_entry(sources.udev, *device, diskseq, {identity_keys, storage_keys, media_keys});
    if (parent)
        facts.disk_udev = current_entry(sources.udev, *parent, diskseq, {identity_keys, media_keys});

    facts.where = parse_bus_path(disk.sys_path);
    facts.sysfs = read_sysfs_identity(disk.dir, disk.sys_path, facts.where);
    if (needs_hwdb_vendor(facts))
        facts.hwdb_vendor = sources.udev.hwdb(facts.sysfs.pci_modalias, zu::disksources::udev_key::vendor_from_database);
    read_classification_facts(disk, facts);

    // This device's mounts and those of file systems spanning devices:
    // device_mount() looks at no other. No table at all (no /proc) is no
    // mounts; one that cannot be read leaves the record without them.
    auto table = sources.mounts.read(device->devnum);
    if (!table && table.error() != ENOENT)
        return table.failure();
    const unsigned maj = major(device->devnum);
    facts.may_probe = facts.size_units > 0 && maj != floppy_major && maj != optical_major;
    if (device->is_partition) {
        auto md_member = held_by_md(device->dir);
        if (!md_member)
            return md_member.failure();
        facts.md_member = *md_member;
    }
    if (table) {
        auto mount = device_mount(root, *table, *device);
        if (!mount)
            return mount.failure();
        if (*mount)
            facts.mount = **mount;
    }
    if (!facts.udev && facts.may_probe) {
        std::optional<zu::disksources::PartitionOnDisk> on_disk;
        if (parent)
            on_disk = partition_on_disk(*device, *parent);
        facts.probed = sources.signatures.probe(device_node(device->name), device->devnum,
                                                on_disk ? &*on_disk : nullptr);
    }

    if (diskseq) {
        auto same = same_media(*device, disk, *diskseq);
        if (!same)
            return same.failure();
        if (!*same)
            return zu::fs::Error{EAGAIN}; // facts of two attachments, perhaps: take them again
    }
    return facts;
}

} // namespace zu::diskinfo
