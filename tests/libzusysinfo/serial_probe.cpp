// SPDX-License-Identifier: MIT
// serial_probe ROOT: prints the serial number read below ROOT and a line
// feed, so that a test can read it as another user. Exit status 2 when ROOT
// cannot be opened.

#include <cstdio>

#include "zusysinfo/serial_number.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    auto root = zu::fs::Dir::open(argv[1]);
    if (!root)
        return 2;
    const zu::zusysinfo::SerialNumber serial = zu::zusysinfo::read_serial_number(*root);
    std::printf("%.*s\n", static_cast<int>(serial.text.size()), serial.text.data());
    return 0;
}
