// SPDX-License-Identifier: MIT
// Prints the records the library makes of a machine, in the form of the
// expected files under tests/machines: of an unpacked capture
// (`machine_records DIR`, read as the walker test reads it) or of this
// machine through the live udev database and mount table
// (`machine_records --live`). Neither probes a device: a capture holds no
// device contents, so the live records, which are compared with a
// capture's, read none either, and no device of the machine whose reads
// stall or fail can hold them up.

#include <cstdio>
#include <cstring>
#include <exception>

#include "fixture_mount_table.h"
#include "test_machine.h"
#include "zu/disksources/mount_table.h"
#include "zu/disksources/udev_database.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: machine_records DIR | --live\n");
        return 2;
    }
    try {
        const bool live = std::strcmp(argv[1], "--live") == 0;
        auto root = zu::fs::Dir::open(live ? "/" : argv[1]);
        if (!root) {
            std::perror(argv[1]);
            return 1;
        }
        // The mount table through the library's own reader in both cases.
        zu::test::NothingReadable nothing_readable;
        std::string text;
        if (live) {
            auto udev = zu::disksources::open_udev_database(*root);
            auto mounts = zu::test::make_library_mount_table(*root);
            text = zu::test::machine_records(*root, {*udev, nothing_readable, *mounts});
        } else {
            auto udev = zu::test::captured_databases(*root);
            auto mounts = zu::test::captured_mount_table(*root);
            text = zu::test::machine_records(*root, {udev, nothing_readable, *mounts});
        }
        std::fputs(text.c_str(), stdout);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "machine_records: %s\n", e.what());
        return 1;
    }
    return 0;
}
