// SPDX-License-Identifier: MIT
// The library's exported functions: each reads the live system from the
// root "/", opened for that call alone, and gives what it found as the
// std::string it returns, "" (unknown) for any failure. All they read and
// parse is held in memory from allocate_buffer(), which reports running out
// as ENOMEM; the only allocation that can throw is the returned string's own.

#include "libzusysinfo.h"

#include <sys/utsname.h>

#include <cstring>
#include <string_view>

#include "zusysinfo/os_release.h"
#include "zusysinfo/serial_number.h"
#include "zusysinfo/system_version.h"

namespace {

// The value as the caller gets it. A value longer than a std::string holds
// in itself takes memory from the caller's operator new; when there is none,
// the std::bad_alloc is caught here and the value is "" like any other that
// cannot be had.
std::string returned(zu::zusysinfo::Version value)
{
    try {
        std::string text;
        text.reserve(value.size());
        text.append(value.first);
        if (!value.second.empty())
            text.append(" ").append(value.second);
        return text;
    } catch (...) {
        return {};
    }
}

std::string returned(std::string_view value)
{
    return returned(zu::zusysinfo::Version{value, {}});
}

// What `read` finds below the live root; "" when the root cannot be opened
// (no descriptor left).
template <typename Read>
std::string from_live_root(Read read)
{
    zu::fs::Result<zu::fs::Dir> root = zu::fs::Dir::open("/");
    if (!root)
        return {};
    return read(*root);
}

template <typename Field>
std::string from_uname(Field field)
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return {};
    const char *value = field(names);
    return returned(std::string_view(value, ::strnlen(value, sizeof names.machine)));
}

} // namespace

namespace ZUV_SYSTEM {

std::string getSystemArchitecture()
{
    return from_uname([](const utsname &names) { return names.machine; });
}

std::string getSystemName()
{
    return from_live_root([](const zu::fs::Dir &root) {
        zu::fs::Result<zu::zusysinfo::OsRelease> os = zu::zusysinfo::read_os_release(root);
        return os ? returned(zu::zusysinfo::system_name(*os)) : std::string();
    });
}

std::string getKernelVersion()
{
    return from_uname([](const utsname &names) { return names.release; });
}

std::string getSystemVersion(bool verbose)
{
    return from_live_root([verbose](const zu::fs::Dir &root) {
        zu::fs::Result<zu::zusysinfo::OsRelease> os = zu::zusysinfo::read_os_release(root);
        return os ? returned(zu::zusysinfo::system_version(*os, verbose)) : std::string();
    });
}

std::string getSystemSerialNumber()
{
    return from_live_root([](const zu::fs::Dir &root) { return returned(zu::zusysinfo::read_serial_number(root).text); });
}

} // namespace ZUV_SYSTEM
