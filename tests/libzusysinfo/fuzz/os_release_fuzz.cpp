// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the os-release parser and checks what it keeps:
// only valid keys with non-empty, printable values.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "os_release.h"
#include "system_version.h"
#include "zu/text.h"

namespace {

bool is_key(std::string_view key)
{
    if (key.empty() || (key.front() >= '0' && key.front() <= '9'))
        return false;
    for (char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const zu::sysinfo::OsRelease os = zu::sysinfo::parse_os_release(text);
    for (const auto &[key, value] : os) {
        if (!is_key(key) || value.empty() || !zu::text::is_printable_text(value))
            std::abort();
    }
    if (zu::sysinfo::system_name(os).empty() || zu::sysinfo::system_version(os, true).empty())
        std::abort();
    zu::sysinfo::system_version(os, false);
    return 0;
}
