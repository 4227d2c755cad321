// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the os-release parser and checks what it keeps:
// only valid keys with non-empty, printable values.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zu/text.h"
#include "zusysinfo/os_release.h"
#include "zusysinfo/system_version.h"

namespace {

// The key rule is spelled out here rather than taken from the parser, so that the two check each
// other. Plain ranges keep the locale out of it.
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
    const zu::fs::Result<zu::zusysinfo::OsRelease> parsed = zu::zusysinfo::parse_os_release(text);
    // Refusing an input is a valid outcome; only what is accepted has to hold the rules.
    if (!parsed)
        return 0;
    const zu::zusysinfo::OsRelease &os = *parsed;
    os.for_each([&](std::string_view key, std::string_view value) {
        // The lookup must agree with the walk, which also catches a key kept twice with different
        // values.
        if (!is_key(key) || value.empty() || !zu::text::is_printable_text(value) || os.value(key) != value)
            std::abort();
    });
    // Both must have a fallback for an input that sets no keys.
    if (zu::zusysinfo::system_name(os).empty() || zu::zusysinfo::system_version(os, true).first.empty())
        std::abort();
    // This result is not checked; the call only has to run without a crash.
    zu::zusysinfo::system_version(os, false);
    return 0;
}
