// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "os_release.h"

namespace zu::sysinfo {

// NAME, or "Linux", the default os-release gives it.
std::string system_name(const OsRelease &os);

// Short: the first of VERSION_ID, IMAGE_VERSION, BUILD_ID, VERSION and
// VERSION_CODENAME that is set, else "".
// Verbose: PRETTY_NAME, else the system name and VERSION (or VERSION_ID)
// joined by a blank, else the system name alone.
std::string system_version(const OsRelease &os, bool verbose);

} // namespace zu::sysinfo
