// SPDX-License-Identifier: MIT
#include "zudiskinfo/c_results.h"

#include <cstdlib>
#include <cstring>

namespace zu::zudiskinfo {

namespace {

// Copies C++ records and name lists into malloc-family memory that C callers can hold, and frees
// it again. Both makers start from zeroed memory, so a half-built result has null in each slot not
// yet filled. When a copy fails, the maker passes that partial result to the matching free
// function and returns null.
char *copy_string(const std::string &s) noexcept
{
    char *copy = static_cast<char *>(std::malloc(s.size() + 1));
    if (copy)
        std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

// false only when memory ran out; an absent value stays NULL.
bool copy_optional(const std::optional<std::string> &s, char *&out) noexcept
{
    out = nullptr;
    if (!s)
        return true;
    out = copy_string(*s);
    return out != nullptr;
}

} // namespace

zuv_diskinfo *make_c_record(const DiskRecord &r) noexcept
{
    auto *info = static_cast<zuv_diskinfo *>(std::calloc(1, sizeof(zuv_diskinfo)));
    if (!info)
        return nullptr;
    info->name = copy_string(r.name);
    // The chain stops at the first failed copy, and the pointers after it keep the null from
    // calloc.
    bool ok = info->name && copy_optional(r.vendor, info->vendor) && copy_optional(r.model, info->model) &&
              copy_optional(r.serial, info->serial) && copy_optional(r.uuid, info->uuid) &&
              copy_optional(r.mount_path, info->mount_path);
    if (!ok) {
        free_c_record(info);
        return nullptr;
    }
    info->disk_type = r.disk_type;
    info->inter_type = r.inter_type;
    info->rpm = r.rpm;
    info->sectors_num = r.sectors_num;
    info->sector_size = r.sector_size;
    info->total_size_MiB = r.total_size_MiB;
    info->partition_nums = r.partition_nums;
    info->mounted = r.mounted ? 1 : 0;
    info->format = r.format;
    info->part_type = r.part_type;
    return info;
}

void free_c_record(zuv_diskinfo *info) noexcept
{
    if (!info)
        return;
    // Absent values are null here, which free ignores.
    for (char *s : {info->name, info->vendor, info->model, info->serial, info->uuid, info->mount_path})
        std::free(s);
    std::free(info);
}

char **make_c_list(const std::vector<std::string> &names) noexcept
{
    // The extra slot stays null and ends the list: two names take three slots, and no names still
    // give a non-null list.
    auto **list = static_cast<char **>(std::calloc(names.size() + 1, sizeof(char *)));
    if (!list)
        return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        list[i] = copy_string(names[i]);
        if (!list[i]) {
            free_c_list(list);
            return nullptr;
        }
    }
    return list;
}

void free_c_list(char **list) noexcept
{
    if (!list)
        return;
    // The walk stops at the first null, so it also suits a list whose filling broke off.
    for (char **p = list; *p; ++p)
        std::free(*p);
    std::free(list);
}

} // namespace zu::zudiskinfo
