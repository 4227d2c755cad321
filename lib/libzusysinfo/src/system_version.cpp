// SPDX-License-Identifier: MIT
#include "zusysinfo/system_version.h"

#include <initializer_list>

namespace zu::zusysinfo {

namespace {

// The value of the first of `keys` that is set; empty when none is.
std::string_view first_set(const OsRelease &os, std::initializer_list<std::string_view> keys) noexcept
{
    for (std::string_view key : keys) {
        if (std::string_view value = os.value(key); !value.empty())
            return value;
    }
    return {};
}

} // namespace

std::string_view system_name(const OsRelease &os) noexcept
{
    const std::string_view name = os.value("NAME");
    return name.empty() ? "Linux" : name;
}

Version system_version(const OsRelease &os, bool verbose) noexcept
{
    if (!verbose)
        return {first_set(os, {"VERSION_ID", "IMAGE_VERSION", "BUILD_ID", "VERSION", "VERSION_CODENAME"}), {}};
    if (const std::string_view pretty = os.value("PRETTY_NAME"); !pretty.empty())
        return {pretty, {}};
    return {system_name(os), first_set(os, {"VERSION", "VERSION_ID"})};
}

} // namespace zu::zusysinfo
