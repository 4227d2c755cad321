// SPDX-License-Identifier: MIT
#include "sysfacts/partitions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "zu/text.h"

namespace zu::sysfacts {

zu::fs::Result<std::vector<std::string>> partition_names(const zu::fs::Dir &block, std::string_view disk)
{
    // A listed name is one entry of /sys/block; any other form names none.
    if (disk.empty() || disk == "." || disk == ".." || disk.find('/') != std::string_view::npos)
        return zu::fs::Error{ENOENT};
    auto dir = block.subdir(disk);
    if (!dir)
        return dir.failure();
    auto entries = dir->list();
    if (!entries)
        return entries.failure();

    std::vector<std::pair<uint32_t, std::string>> found;
    for (std::string_view entry : *entries) {
        // The kernel names a partition after its disk (sda1, nvme0n1p1):
        // the other entries, attributes and directories, are not looked into.
        if (entry.size() <= disk.size() || !zu::text::starts_with(entry, disk))
            continue;
        auto number = dir->read_u32(std::string(entry) + "/partition");
        if (number && *number > 0)
            found.emplace_back(*number, entry);
        else if (!number && number.error() != zu::fs::not_a_value && zu::fs::is_read_failure(number.error()))
            return number.failure();
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto &[number, name] : found)
        names.push_back(std::move(name));
    return names;
}

} // namespace zu::sysfacts
