// SPDX-License-Identifier: MIT
// Prints, for each kernel block device name given, the storage fields the
// library resolves on the live machine from the facts it gathers, and
// whether the device has a udev entry, one JSON object a line:
//   {"name":"loop1p1","udev":true,"uuid":"...","format":"DISK_FMT_FAT16",
//    "part_type":"DISK_PART_MASTER","mounted":false,"mount_path":null}
// A name that is no block device prints {"name":"...","error":"..."}.
#include <cstdio>
#include <cstring>
#include <string>

#include "enum_names.h"
#include "fixture_mount_table.h"
#include "zu/disksources/mount_table.h"
#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"
#include "zudiskinfo/make_record.h"

namespace {

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (char byte : text) {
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
    auto udev = zu::disksources::open_udev_database(*root);
    auto probe = zu::disksources::make_libblkid_probe(*root);
    auto mounts = zu::test::make_library_mount_table(*root);
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto gathered = zu::zudiskinfo::gather_facts(*root, name, {*udev, *probe, *mounts});
        if (!gathered) {
            std::printf("{\"name\":%s,\"error\":%s}\n", json_string(name).c_str(),
                        json_string(std::strerror(gathered.error())).c_str());
            continue;
        }
        const zu::zudiskinfo::DeviceFacts &facts = *gathered;
        const zu::zudiskinfo::DiskRecord fields = zu::zudiskinfo::record_of(facts);
        std::printf("{\"name\":%s,\"udev\":%s,\"uuid\":%s,\"format\":\"%s\",\"part_type\":\"%s\","
                    "\"mounted\":%s,\"mount_path\":%s}\n",
                    json_string(name).c_str(), facts.has_udev_entry ? "true" : "false", json_optional(fields.uuid).c_str(),
                    zu::test::format_name(fields.format), zu::test::part_type_name(fields.part_type),
                    fields.mounted ? "true" : "false", json_optional(fields.mount_path).c_str());
    }
    return 0;
}
