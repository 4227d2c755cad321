#include "zu/diskinfo/describe.h"

#include "zu/diskinfo/block_device.h"
#include "zu/diskinfo/classify.h"
#include "zu/diskinfo/device_path.h"
#include "zu/diskinfo/size.h"
#include "zu/diskinfo/sysfs_identity.h"

namespace zu::diskinfo {

namespace {

// A 0/1 flag attribute; nullopt when absent or not a flag.
std::optional<bool> read_flag(const zu::fs::Dir &dir, std::string_view rel)
{
    auto text = dir.read_attribute(rel, 32);
    if (!text.ok() || (text.text != "0" && text.text != "1"))
        return std::nullopt;
    return text.text == "1";
}

} // namespace

std::optional<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name)
{
    auto device = open_block_device(root, name);
    if (!device)
        return std::nullopt;
    // A partition has the size and number of its own; identity and
    // classification are its disk's.
    std::optional<BlockDevice> parent;
    if (device->is_partition) {
        parent = parent_disk(root, *device);
        if (!parent)
            return std::nullopt;
    }
    const BlockDevice &disk = parent ? *parent : *device;

    DiskRecord record;
    record.name = device->name;
    auto size = read_size(device->dir, read_sector_size(disk.dir));
    record.sectors_num = size.sectors_num;
    record.sector_size = size.sector_size;
    record.total_size_MiB = size.total_size_MiB;
    if (!device->is_partition) {
        record.partition_nums = count_partitions(device->dir, device->name);
        record.part_type = DISK_PART_DISK;
    }

    DevicePath where = classify_path(disk.sys_path);
    SysfsIdentity identity = read_sysfs_identity(disk.dir, disk.sys_path, where);
    record.vendor = identity.vendor;
    record.model = identity.model;
    record.serial = identity.serial;

    ClassifyInput input;
    input.where = &where;
    input.rotation_rate = identity.rotation_rate;
    input.hybrid = identity.hybrid;
    input.parallel_ata = identity.parallel_ata;
    input.sata_speed = identity.sata_speed;
    input.nvme_transport = identity.nvme_transport;
    if (where.bus == Bus::Usb)
        input.removable = read_flag(disk.dir, "removable").value_or(false);
    if (!input.rotation_rate && needs_rotational_flag(where))
        input.rotational = read_flag(disk.dir, "queue/rotational");
    auto kind = classify(input);
    record.disk_type = kind.disk_type;
    record.inter_type = kind.inter_type;
    record.rpm = kind.rpm;
    return record;
}

} // namespace zu::diskinfo
