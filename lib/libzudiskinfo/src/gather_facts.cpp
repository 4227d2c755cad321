// SPDX-License-Identifier: MIT
// The facts of one block device, read in one pass before any rule is applied.
// What is read may depend on what was read before, by plain tests of those
// facts, so that nothing is read that no rule will look at.

#include "zudiskinfo/gather_facts.h"

#include <sys/sysmacros.h>

#include <array>
#include <cerrno>

#include "zu/disksources/udev_encoding.h"
#include "zu/fs/strict_number.h"
#include "zu/text.h"
#include "zudiskinfo/block_device.h"
#include "zudiskinfo/classification_rules.h"
#include "zudiskinfo/device_string.h"
#include "zudiskinfo/disk_sequence.h"
#include "zudiskinfo/identity_rules.h"
#include "zudiskinfo/mount_facts.h"
#include "zudiskinfo/rotation_rate.h"
#include "zudiskinfo/size_facts.h"
#include "zudiskinfo/storage_rules.h"
#include "zudiskinfo/sysfs_identity.h"

namespace zu::zudiskinfo {

namespace {

using zu::disksources::fact_names;
using zu::disksources::FactName;
using zu::disksources::Properties;
using zu::disksources::property_value;
using zu::disksources::Signatures;
namespace udev_key = zu::disksources::udev_key;

// Majors whose media libblkid is not to be woken for: floppies and CD/DVD
// drives (probing spins them up or waits for a drive with no disc).
constexpr unsigned floppy_major = 2;
constexpr unsigned optical_major = 11;

// Why a device is not probed: only media of a size are read, and never
// those of a floppy or optical drive. nullopt: it may be.
std::optional<MediaRead> not_probed(uint64_t size_units, unsigned maj) noexcept
{
    if (size_units == 0)
        return MediaRead::not_probed_no_media;
    if (maj == floppy_major)
        return MediaRead::not_probed_floppy;
    if (maj == optical_major)
        return MediaRead::not_probed_optical;
    return std::nullopt;
}

// A udev entry's names of `facts`.
template <std::size_t N>
constexpr std::array<const char *, N> udev_names(const zu::disksources::SignatureFact (&facts)[N]) noexcept
{
    std::array<const char *, N> names{};
    for (std::size_t i = 0; i < N; ++i)
        names[i] = zu::disksources::udev_name(facts[i]);
    return names;
}

// The keys of a device's own entry the storage rules look at, and no other.
constexpr auto whole_disk_keys = udev_names(whole_disk_signatures);
constexpr auto partition_keys = udev_names(partition_signatures);

std::optional<std::string> udev_string(const Properties &entry, std::string_view key)
{
    return sanitize_device_string(property_value(entry, key));
}

std::optional<std::string> udev_encoded(const Properties &entry, std::string_view key)
{
    return sanitize_device_string(zu::disksources::decode_udev_escapes(property_value(entry, key)));
}

// udev writes 0 for a non-rotating drive and the rate otherwise.
std::optional<uint16_t> udev_rotation_rate(const Properties &entry)
{
    auto rpm = zu::fs::parse_u32(property_value(entry, udev_key::rotation_rate));
    if (!rpm)
        return std::nullopt;
    if (*rpm == 0)
        return non_rotating;
    return *rpm <= UINT16_MAX ? rotation_rate_code(static_cast<uint16_t>(*rpm)) : std::nullopt;
}

Bus udev_bus(const Properties &entry)
{
    std::string_view bus = property_value(entry, udev_key::bus);
    if (bus == "ata")
        return Bus::Ata;
    if (bus == "scsi")
        return Bus::Scsi;
    if (bus == "usb")
        return Bus::Usb;
    if (bus == "nvme")
        return Bus::Nvme;
    return Bus::Unknown;
}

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

// What classification looks at beyond the identity, where it says it does
// (classification_rules.h).
void read_classification_facts(const BlockDevice &disk, DeviceFacts &facts)
{
    if (looks_at_removable(facts)) {
        auto removable = disk.dir.read_flag("removable");
        if (removable)
            facts.removable.value = *removable;
        else
            facts.removable.unreadable = !zu::fs::is_absent(removable.error());
    }
    if (looks_at_rotational(facts))
        facts.rotational = disk.dir.read_flag("queue/rotational").get();
}

// The entry udev keeps for `device`, unless it was written for other media
// than the disk's `diskseq` (when the kernel numbers media): then there is
// none to believe.
std::optional<Properties> current_entry(zu::disksources::UdevDatabase &udev, const BlockDevice &device,
                                        std::optional<uint64_t> diskseq,
                                        std::initializer_list<zu::disksources::KeyNames> keys, EntryFound &found)
{
    auto entry = udev.entry(device.devnum, device.sys_path, keys);
    found = entry ? EntryFound::current : EntryFound::none;
    if (entry && diskseq && !zu::disksources::entry_of_media(*entry, *diskseq)) {
        entry.reset();
        found = EntryFound::other_media;
    }
    return entry;
}

} // namespace

UdevIdentity udev_identity(const Properties &entry)
{
    UdevIdentity identity;
    identity.vendor_from_database = udev_string(entry, udev_key::vendor_from_database);
    identity.vendor_enc = udev_encoded(entry, udev_key::vendor_enc);
    identity.vendor = udev_string(entry, udev_key::vendor);
    identity.model_enc = udev_encoded(entry, udev_key::model_enc);
    identity.model = udev_string(entry, udev_key::model);
    identity.scsi_serial = udev_string(entry, udev_key::scsi_serial);
    identity.serial_short = udev_string(entry, udev_key::serial_short);
    identity.rotation_rate = udev_rotation_rate(entry);
    identity.bus = udev_bus(entry);
    identity.sata = property_value(entry, udev_key::ata_sata) == "1";
    return identity;
}

Signatures probed_signatures(Signatures found)
{
    // udev writes a UUID in its "safe" form, as the probe gives it too;
    // either may still hold what is no printable text.
    for (zu::disksources::SignatureFact uuid : {&Signatures::fs_uuid, &Signatures::table_uuid})
        if (found.*uuid)
            found.*uuid = sanitize_device_string(*(found.*uuid));
    return found;
}

// The udev database names the same facts libblkid finds (its blkid builtin
// wrote them): one shape for both sources.
Signatures udev_signatures(const Properties &entry)
{
    Signatures found;
    for (const FactName &name : fact_names) {
        std::string_view value = property_value(entry, name.udev);
        if (!value.empty())
            found.*name.fact = std::string(value);
    }
    return probed_signatures(std::move(found));
}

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
    const std::optional<Properties> entry =
        parent ? current_entry(sources.udev, *device, diskseq, {partition_keys, media_keys}, facts.entry)
               : current_entry(sources.udev, *device, diskseq, {identity_keys, whole_disk_keys, media_keys}, facts.entry);
    facts.has_udev_entry = entry.has_value();
    if (entry) {
        facts.signatures = udev_signatures(*entry);
        facts.media = MediaRead::udev_entry;
    }
    if (parent) {
        if (auto disk_entry = current_entry(sources.udev, *parent, diskseq, {identity_keys, media_keys}, facts.disk_entry))
            facts.udev = udev_identity(*disk_entry);
    } else {
        facts.disk_entry = facts.entry;
        if (entry)
            facts.udev = udev_identity(*entry);
    }

    facts.where = parse_bus_path(disk.sys_path);
    facts.sysfs = read_sysfs_identity(disk.dir, disk.sys_path, facts.where);
    if (facts.sysfs.pci_modalias && looks_at_hwdb_vendor(facts))
        if (auto vendor = sources.udev.hwdb(*facts.sysfs.pci_modalias, udev_key::vendor_from_database))
            facts.hwdb_vendor = sanitize_device_string(*vendor);
    read_classification_facts(disk, facts);

    // This device's mounts and those of file systems spanning devices: no
    // other can be its mount. No table at all (no /proc) is no mounts; one
    // that cannot be read ends the record, as whether the device is mounted
    // is then unknown.
    auto table = sources.mounts.read(device->devnum);
    if (!table && table.error() != ENOENT)
        return table.failure();
    facts.no_mount_table = !table;
    const std::optional<MediaRead> unprobed = not_probed(facts.size_units, major(device->devnum));
    if (!facts.has_udev_entry)
        facts.media = unprobed.value_or(MediaRead::probe_missed); // until the probe tells
    if (device->is_partition) {
        auto md_member = held_by_md(device->dir);
        if (!md_member)
            return md_member.failure();
        facts.md_member = *md_member;
    }
    if (table) {
        auto mounts = gather_mounts(root, *device, std::move(*table), facts);
        if (!mounts)
            return mounts.failure();
    }
    if (!facts.has_udev_entry && !unprobed) {
        std::optional<zu::disksources::PartitionOnDisk> on_disk;
        if (parent)
            on_disk = partition_on_disk(*device, *parent);
        auto probed = sources.signatures.probe(device_node(device->name), device->devnum, facts.sector_size,
                                               on_disk ? &*on_disk : nullptr);
        if (probed) {
            facts.signatures = probed_signatures(std::move(*probed));
            facts.media = MediaRead::probed;
        } else {
            facts.probe_miss = probed.miss();
            facts.probe_error = static_cast<uint16_t>(probed.error());
        }
    }

    if (diskseq) {
        auto same = same_media(*device, disk, *diskseq);
        if (!same)
            return same.failure();
        if (!*same)
            return zu::fs::Error{zu::fs::kept_changing}; // facts of two attachments, perhaps: take them again
    }
    return facts;
}

} // namespace zu::zudiskinfo
