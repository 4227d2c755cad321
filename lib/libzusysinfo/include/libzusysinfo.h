// SPDX-License-Identifier: MIT
#pragma once

// libzusysinfo: the running system's identity as text.
//
// Each function returns an owned string by value and never throws. A value
// that cannot be had is "" (unknown): when a file it comes from is there but
// cannot be read (no file descriptor or memory left, an I/O error), nothing
// else is reported in its place. Only the returned string is allocated with
// operator new, and only when longer than a std::string holds in itself; if
// that fails, the std::bad_alloc is caught and "" returned. The defaults
// named below are given only where the system itself sets nothing. No
// set-up, handle or earlier call is needed, nothing is released through the
// library, and the functions may be called from many threads at once.

#include <string>

#if defined(__GNUC__)
#define ZUSYSINFO_EXPORT __attribute__((visibility("default")))
#else
#define ZUSYSINFO_EXPORT
#endif

namespace ZUV_SYSTEM {

// uname(2) machine, e.g. "x86_64"; "" when unavailable.
ZUSYSINFO_EXPORT std::string getSystemArchitecture();

// os-release NAME, e.g. "Debian GNU/Linux"; "Linux" when the system has no
// os-release (neither /etc/os-release nor /usr/lib/os-release is there) or it
// sets no NAME; "" when it is there but cannot be read. /usr/lib/os-release
// is read when /etc/os-release is not there or is not a regular file this
// process may read.
ZUSYSINFO_EXPORT std::string getSystemName();

// uname(2) release, e.g. "6.1.0-18-amd64"; "" when unavailable.
ZUSYSINFO_EXPORT std::string getKernelVersion();

// Short form (verbose false): os-release VERSION_ID, else IMAGE_VERSION,
// BUILD_ID, VERSION or VERSION_CODENAME; "" when none is set.
// Verbose form: PRETTY_NAME, else NAME and VERSION (or VERSION_ID) joined by
// a blank; "Linux" when none is set. Both "" when os-release is there but
// cannot be read.
ZUSYSINFO_EXPORT std::string getSystemVersion(bool verbose);

// The firmware's serial number: DMI product_serial, else board_serial, else
// the device tree's serial-number, skipping placeholders such as "To be
// filled by O.E.M."; "" when none is known, or when a source there fails to
// be read (a later source is then not asked). product_serial is readable by
// root only, so other users usually get board_serial or "".
ZUSYSINFO_EXPORT std::string getSystemSerialNumber();

} // namespace ZUV_SYSTEM
