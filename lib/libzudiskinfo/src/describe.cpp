#include "zu/diskinfo/describe.h"

#include "zu/diskinfo/block_device.h"
#include "zu/diskinfo/sanitize.h"
#include "zu/diskinfo/size.h"

namespace zu::diskinfo {

namespace {

std::optional<std::string> first_attribute(const zu::fs::Dir &dir,
                                           std::initializer_list<std::string_view> names)
{
    for (auto name : names) {
        auto text = dir.read_attribute(name, 1024);
        if (text.ok())
            if (auto clean = sanitize_device_string(text.text))
                return clean;
    }
    return std::nullopt;
}

} // namespace

std::optional<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name)
{
    auto device = open_block_device(root, name);
    if (!device)
        return std::nullopt;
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
    record.model = first_attribute(disk.dir, {"device/model", "device/name"});
    record.serial = first_attribute(disk.dir, {"serial", "device/serial"});
    return record;
}

} // namespace zu::diskinfo
