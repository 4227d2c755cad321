// SPDX-License-Identifier: MIT
#include "describe.h"

#include <sys/sysmacros.h>

#include <cerrno>

#include "block_device.h"
#include "bus_path.h"
#include "classification.h"
#include "device_mount.h"
#include "disk_sequence.h"
#include "identity.h"
#include "required_fact.h"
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
zu::disksources::PartitionOnDisk partition_on_disk(const BlockDevice &partition,
                                                  const BlockDevice &disk)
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

void fill_classification(DiskRecord &record, const BlockDevice &disk, BusPath where,
                         const SysfsIdentity &sysfs, const Identity &identity,
                         const zu::disksources::Properties *udev)
{
    if (where.bus == Bus::Unknown)
        where.bus = bus_from_udev(udev);
    ClassifyInput input;
    input.where = &where;
    input.rotation_rate = identity.rotation_rate;
    input.hybrid = sysfs.hybrid;
    input.parallel_ata = sysfs.parallel_ata;
    input.sata_speed = sysfs.sata_speed;
    input.nvme_transport = sysfs.nvme_transport;
    input.peripheral_type = sysfs.peripheral_type;
    if (where.bus == Bus::Usb) {
        // No attribute: a fixed disk; one that cannot be read leaves the
        // kind unknown.
        auto removable = disk.dir.read_flag("removable");
        if (removable)
            input.removable = *removable;
        else if (!zu::fs::is_absent(removable.error()))
            input.removable = std::nullopt;
    }
    if (!input.rotation_rate && needs_rotational_flag(where))
        input.rotational = disk.dir.read_flag("queue/rotational").get();
    auto kind = classify(input);
    record.disk_type = kind.disk_type;
    record.inter_type = kind.inter_type;
    record.rpm = kind.rpm;
}

} // namespace

namespace {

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

// One take of the record. `*changed` is set, and the record is not to be
// given, when the media or the device number changed while it was taken.
zu::fs::Result<DiskRecord> describe_device(const zu::fs::Dir &root, std::string_view name,
                                           const FactSources &sources, bool *changed)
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

    DiskRecord record;
    record.name = device->name;
    auto sector_size = read_sector_size(disk.dir);
    if (!sector_size)
        return sector_size.failure();
    auto size = read_size(device->dir, *sector_size);
    if (!size)
        return size.failure();
    record.sectors_num = size->sectors_num;
    record.sector_size = size->sector_size;
    record.total_size_MiB = size->total_size_MiB;
    if (!device->is_partition) {
        auto partitions = count_partitions(device->dir, device->name);
        if (!partitions)
            return partitions.failure();
        record.partition_nums = *partitions;
    }

    // Each entry is asked for the keys taken from it: a disk's identity and
    // storage facts, or a partition's storage facts and its disk's identity.
    using zu::disksources::identity_keys;
    using zu::disksources::media_keys;
    const zu::disksources::KeyNames storage_keys = storage_udev_keys(device->is_partition);
    auto device_udev = parent ? current_entry(sources.udev, *device, diskseq, {storage_keys, media_keys})
                              : current_entry(sources.udev, *device, diskseq,
                                              {identity_keys, storage_keys, media_keys});
    std::optional<zu::disksources::Properties> disk_udev;
    if (parent)
        disk_udev = current_entry(sources.udev, *parent, diskseq, {identity_keys, media_keys});
    const zu::disksources::Properties *identity_udev =
        parent ? (disk_udev ? &*disk_udev : nullptr) : (device_udev ? &*device_udev : nullptr);

    BusPath where = parse_bus_path(disk.sys_path);
    SysfsIdentity sysfs = read_sysfs_identity(disk.dir, disk.sys_path, where);
    Identity identity = choose_identity(sysfs, identity_udev, sources.udev);
    record.vendor = identity.vendor;
    record.model = identity.model;
    record.serial = identity.serial;
    fill_classification(record, disk, where, sysfs, identity, identity_udev);

    // This device's mounts and those of file systems spanning devices:
    // device_mount() looks at no other. No table at all (no /proc) is no
    // mounts; one that cannot be read leaves the record without them.
    auto table = sources.mounts.read(device->devnum);
    if (!table && table.error() != ENOENT)
        return table.failure();
    StorageDevice storage_device;
    storage_device.devnum = device->devnum;
    storage_device.is_partition = device->is_partition;
    unsigned maj = major(device->devnum);
    storage_device.empty = size->sectors_num == 0;
    storage_device.may_probe = !storage_device.empty && maj != floppy_major && maj != optical_major;
    storage_device.devnode = device_node(device->name);
    if (device->is_partition) {
        auto md_member = held_by_md(device->dir);
        if (!md_member)
            return md_member.failure();
        storage_device.md_member = *md_member;
    }
    if (parent && !device_udev && storage_device.may_probe)
        storage_device.disk = partition_on_disk(*device, *parent);
    const zu::disksources::MountEntry *mount = nullptr;
    if (table) {
        auto found = device_mount(root, *table, *device);
        if (!found)
            return found.failure();
        mount = *found;
    }
    auto storage = storage_fields(storage_device, device_udev ? &*device_udev : nullptr, mount,
                                  sources.signatures);
    record.uuid = std::move(storage.uuid);
    record.mounted = storage.mounted;
    record.mount_path = std::move(storage.mount_path);
    record.format = storage.format;
    record.part_type = storage.part_type;

    if (diskseq) {
        auto same = same_media(*device, disk, *diskseq);
        if (!same)
            return same.failure();
        *changed = !*same;
    }
    return record;
}

} // namespace

zu::fs::Result<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name, const FactSources &sources)
{
    for (int take = 1;; ++take) {
        bool changed = false;
        auto record = describe_device(root, name, sources, &changed);
        if (!changed)
            return record;
        if (take == describe_takes)
            return zu::fs::Error{EAGAIN};
    }
}

} // namespace zu::diskinfo
