// SPDX-License-Identifier: MIT
// Any bytes as a mount table: no crash, no undefined behaviour, and every
// entry found is one the parser could have read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zu/disksources/mount_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto mounts = zu::disksources::parse_mountinfo(text);
    for (const auto &entry : mounts) {
        // Unescaping only ever shortens a field, and none is empty.
        if (entry.root.empty() || entry.mount_point.empty() || entry.root.size() > size ||
            entry.mount_point.size() > size)
            std::abort();
    }
    return 0;
}
