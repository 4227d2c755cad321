// SPDX-License-Identifier: MIT
// Prints, for each kernel block device name given, the storage fields the
// library resolves on the live machine, one JSON object a line:
//   {"name":"loop1p1","udev":true,"uuid":"...","format":"DISK_FMT_FAT16",
//    "part_type":"DISK_PART_MASTER","mounted":false,"mount_path":null}
// A name that is no block device prints {"name":"...","error":"..."}.
#include <cstdio>
#include <string>

#include "block_device.h"
#include "device_mount.h"
#include "enum_names.h"
#include "storage_rules.h"
#include "zu/disksources/mount_table.h"
#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"
#include "zu/text.h"

namespace {

// Works through the names on the command line in order, against the live root. The root, udev
// database, libblkid probe and mount table are opened once and serve each name. For a name, sysfs
// attributes fill a StorageDevice, the udev entry and mount are looked up beside it, and
// storage_fields turns all of these into the printed values. A name that fails is reported in its
// own line and the loop goes on; the exit status is 1 only when the root cannot be opened.
std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (char byte : text) {
        // Where char is signed, a UTF-8 byte such as 0xc3 would be negative, pass the "below 0x20"
        // test and be escaped; as unsigned it is copied through.
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string json_optional(const std::optional<std::string> &text)
{
    // An absent value is a bare null, while an empty one stays a quoted string, so a reader can
    // tell them apart.
    return text ? json_string(*text) : "null";
}

} // namespace

int main(int argc, char **argv)
{
    auto root = zu::fs::Dir::open("/");
    if (!root) {
        std::perror("storage_report: /");
        return 1;
    }
    auto source = zu::disksources::open_udev_database(*root);
    auto probe = zu::disksources::make_libblkid_probe(*root);
    const auto table = zu::disksources::read_mount_table(*root);
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const std::string sys = "sys/class/block/" + name;
        auto devnum = root->read_devnum(sys + "/dev").get();
        if (!devnum) {
            std::printf("{\"name\":%s,\"error\":\"no such block device\"}\n", json_string(name).c_str());
            continue;
        }
        zu::diskinfo::StorageDevice device;
        device.devnum = *devnum;
        device.is_partition = root->exists(sys + "/partition");
        // A missing or unreadable size counts as 0, as does a device without a medium; neither may
        // be probed.
        device.may_probe = root->read_u64(sys + "/size").get().value_or(0) > 0;
        device.devnode = "dev/" + name;
        if (auto holders = root->list(sys + "/holders")) {
            for (std::string_view holder : *holders)
                device.md_member = device.md_member || zu::text::starts_with(holder, "md");
        }
        if (device.is_partition) {
            // The disk is the partition's sysfs parent.
            auto partno = root->read_u32(sys + "/partition").get();
            // The class entry is a symlink, so ".." leads to the directory above its target, the
            // disk's, and not to sys/class/block.
            auto disk_devnum = root->read_devnum(sys + "/../dev").get();
            // ".../block/loop3/loop3p1": the disk is the directory above.
            auto target = root->read_link(sys);
            std::string disk_name;
            if (target && target->view().rfind('/') != std::string_view::npos) {
                std::string_view above = target->view().substr(0, target->view().rfind('/'));
                // With no further slash, rfind gives npos, and npos + 1 wraps to 0, taking the
                // whole text.
                disk_name = std::string(above.substr(above.rfind('/') + 1));
            }
            if (partno && disk_devnum && !disk_name.empty()) {
                zu::disksources::PartitionOnDisk disk;
                disk.disk_devnode = "dev/" + disk_name;
                disk.disk_devnum = *disk_devnum;
                disk.slot.number = *partno;
                // The start may stay unknown; the number, disk name and disk device number may
                // not, or the device gets no disk.
                disk.slot.start = root->read_u64(sys + "/start").get();
                device.disk = disk;
            }
        }
        auto udev = source->entry(*devnum, "", {zu::diskinfo::storage_udev_keys(device.is_partition)});

        const zu::disksources::MountEntry *mount = nullptr;
        // A failed table, open or lookup all leave the mount null, just as when nothing is
        // mounted.
        if (auto block = zu::diskinfo::open_block_device(*root, name); block && table.ok())
            mount = zu::diskinfo::device_mount(*root, *table, *block).value_or(nullptr);
        auto fields = zu::diskinfo::storage_fields(device, udev ? &*udev : nullptr, mount, *probe);
        std::printf("{\"name\":%s,\"udev\":%s,\"uuid\":%s,\"format\":\"%s\",\"part_type\":\"%s\","
                    "\"mounted\":%s,\"mount_path\":%s}\n",
                    json_string(name).c_str(), udev ? "true" : "false",
                    json_optional(fields.uuid).c_str(), zu::test::format_name(fields.format),
                    zu::test::part_type_name(fields.part_type), fields.mounted ? "true" : "false",
                    json_optional(fields.mount_path).c_str());
    }
    return 0;
}
