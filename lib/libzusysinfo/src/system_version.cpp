// SPDX-License-Identifier: MIT
#include "system_version.h"

#include <initializer_list>
#include <string_view>

namespace zu::sysinfo {

namespace {

// The value of the first of `keys` that is set; null when none is.
const std::string *first_set(const OsRelease &os, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        if (auto it = os.find(key); it != os.end())
            return &it->second;
    }
    return nullptr;
}

} // namespace

std::string system_name(const OsRelease &os)
{
    const std::string *name = first_set(os, {"NAME"});
    return name ? *name : "Linux";
}

std::string system_version(const OsRelease &os, bool verbose)
{
    if (!verbose) {
        const std::string *version =
            first_set(os, {"VERSION_ID", "IMAGE_VERSION", "BUILD_ID", "VERSION", "VERSION_CODENAME"});
        return version ? *version : std::string();
    }
    if (const std::string *pretty = first_set(os, {"PRETTY_NAME"}))
        return *pretty;
    std::string text = system_name(os);
    if (const std::string *version = first_set(os, {"VERSION", "VERSION_ID"}))
        text += " " + *version;
    return text;
}

} // namespace zu::sysinfo
