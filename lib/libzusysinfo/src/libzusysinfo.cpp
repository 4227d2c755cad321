// SPDX-License-Identifier: MIT
// The library's exported functions: each reads the live system from the
// root "/", opened for that call alone, and turns every failure into ""
// (unknown) so that no exception leaves the library.

#include "libzusysinfo.h"

#include <sys/utsname.h>

#include "os_release.h"
#include "serial_number.h"
#include "system_version.h"

namespace {

// "" (unknown) when the root cannot be opened (no descriptor left) or
// anything fails with an exception (no memory).
template <typename Read>
std::string from_live_root(Read read)
{
    try {
        zu::fs::Result<zu::fs::Dir> root = zu::fs::Dir::open("/");
        if (!root)
            return {};
        return read(*root);
    } catch (...) {
        return {};
    }
}

template <typename Field>
std::string from_uname(Field field)
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return {};
    try {
        return field(names);
    } catch (...) {
        return {};
    }
}

} // namespace

namespace ZUV_SYSTEM {

std::string getSystemArchitecture()
{
    return from_uname([](const utsname &names) { return std::string(names.machine); });
}

std::string getSystemName()
{
    return from_live_root([](const zu::fs::Dir &root) {
        zu::fs::Result<zu::sysinfo::OsRelease> os = zu::sysinfo::read_os_release(root);
        return os ? zu::sysinfo::system_name(*os) : std::string();
    });
}

std::string getKernelVersion()
{
    return from_uname([](const utsname &names) { return std::string(names.release); });
}

std::string getSystemVersion(bool verbose)
{
    return from_live_root([verbose](const zu::fs::Dir &root) {
        zu::fs::Result<zu::sysinfo::OsRelease> os = zu::sysinfo::read_os_release(root);
        return os ? zu::sysinfo::system_version(*os, verbose) : std::string();
    });
}

std::string getSystemSerialNumber()
{
    return from_live_root([](const zu::fs::Dir &root) { return zu::sysinfo::read_serial_number(root); });
}

} // namespace ZUV_SYSTEM
