// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "zusysinfo/os_release.h"

namespace zu::zusysinfo {

// NAME, or "Linux", the default os-release gives it.
std::string_view system_name(const OsRelease &os) noexcept;

// A version as the values it is made of: `first`, then, when `second` is
// not empty, a blank and `second`. Nothing is copied to give it.
struct Version {
    std::string_view first, second;

    std::size_t size() const noexcept { return second.empty() ? first.size() : first.size() + 1 + second.size(); }
};

// Short: the first of VERSION_ID, IMAGE_VERSION, BUILD_ID, VERSION and
// VERSION_CODENAME that is set, else "".
// Verbose: PRETTY_NAME, else the system name and VERSION (or VERSION_ID)
// joined by a blank, else the system name alone.
Version system_version(const OsRelease &os, bool verbose) noexcept;

} // namespace zu::zusysinfo
