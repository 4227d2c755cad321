// SPDX-License-Identifier: MIT
// Prints the architecture, then the disk names one per line.
#include <libzusysinfo.h>

#include <cstdio>
#include <iostream>

extern "C" int list_disks(void);

int main()
{
    std::cout << ZUV_SYSTEM::getSystemArchitecture() << std::endl;
    return list_disks() == 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
