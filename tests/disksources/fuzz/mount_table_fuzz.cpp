// SPDX-License-Identifier: MIT
// Any bytes as a mount table: no crash, no undefined behaviour, every entry
// found is one the parser could have read whole, and the kept table's
// selection for a device holds the mounts that may count (the first of the
// whole file system and of a sub-tree, of its own number) and nothing the
// parser would not keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zu/disksources/kept_mount_table.h"
#include "zu/disksources/mount_table.h"

namespace {

bool same(const zu::disksources::MountEntry &a, const zu::disksources::MountEntry &b)
{
    return a.devnum == b.devnum && a.root == b.root && a.mount_point == b.mount_point && a.fs_type == b.fs_type &&
           a.source == b.source;
}

// `entry`, or nullptr, among `mounts`.
const zu::disksources::MountEntry *among(const zu::disksources::Mounts &mounts, const zu::disksources::MountEntry *entry)
{
    if (!entry)
        return nullptr;
    for (const auto &candidate : mounts)
        if (same(candidate, *entry))
            return &candidate;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto mounts = zu::disksources::parse_mountinfo(text);
    for (const auto &entry : mounts) {
        // Unescaping only ever shortens a field, and none is empty.
        if (entry.root.empty() || entry.mount_point.empty() || entry.root.size() > size || entry.mount_point.size() > size)
            std::abort();
    }

    char *copy = static_cast<char *>(std::malloc(size + 1));
    if (!copy)
        return 0;
    std::memcpy(copy, data, size);
    const zu::disksources::IndexedMountTable table(zu::fs::ReadText(copy, size, false));
    for (const auto &asked : mounts) {
        const auto kept = zu::disksources::parse_mountinfo(text, asked.devnum);
        const auto selected = table.select(asked.devnum);
        for (const auto &entry : selected)
            if (!among(kept, &entry))
                std::abort();
        const zu::disksources::MountEntry *whole = nullptr, *sub_tree = nullptr;
        for (const auto &entry : kept) {
            if (entry.devnum != asked.devnum)
                continue;
            if (entry.root == "/" && !whole)
                whole = &entry;
            if (entry.root != "/" && !sub_tree)
                sub_tree = &entry;
        }
        if ((whole && !among(selected, whole)) || (sub_tree && !among(selected, sub_tree)))
            std::abort();
    }
    return 0;
}
