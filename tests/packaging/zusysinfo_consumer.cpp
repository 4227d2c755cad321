// SPDX-License-Identifier: MIT
// A C++ user of libzusysinfo, built through pkg-config.
#include <libzusysinfo.h>

#include <iostream>

int main()
{
    std::cout << ZUV_SYSTEM::getSystemArchitecture() << '\n' << ZUV_SYSTEM::getKernelVersion() << '\n';
    return std::cout.flush() ? 0 : 1;
}
