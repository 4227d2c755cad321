// SPDX-License-Identifier: MIT
// Prints what the system library says of the running system:
//
//     c++ -std=c++17 -o system_summary system_summary.cpp $(pkg-config --cflags --libs libzusysinfo)
#include <libzusysinfo.h>

#include <iostream>
#include <string>

// The library answers "" for what it cannot tell; it never throws.
static std::string or_unknown(const std::string &value)
{
    return value.empty() ? "(unknown)" : value;
}

int main()
{
    std::cout << "system: " << or_unknown(ZUV_SYSTEM::getSystemVersion(true)) << '\n'
              << "kernel: " << or_unknown(ZUV_SYSTEM::getKernelVersion()) << " ("
              << or_unknown(ZUV_SYSTEM::getSystemArchitecture()) << ")\n"
              << "serial: " << or_unknown(ZUV_SYSTEM::getSystemSerialNumber()) << '\n';
    return std::cout.flush() ? 0 : 1;
}
