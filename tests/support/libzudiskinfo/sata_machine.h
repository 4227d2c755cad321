// SPDX-License-Identifier: MIT
#pragma once

// A small fixture machine for the tests that call make_record() over and over
// (faults, threads): a SATA disk sda with IDENTIFY data, media numbered 9
// and a udev entry written for them;
// sda1, in the udev database with an ext4 file system and mounted at
// /mnt/data; sda2, without an entry, an ext4 image that libblkid probes.

#include <sys/sysmacros.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_mount_table.h"
#include "fixture_udev_database.h"
#include "images.h"
#include "sysfs_fixture.h"
#include "zudiskinfo/bounded_probe.h"
#include "zudiskinfo/make_record.h"

namespace zu::test {

class SataMachine {
public:
    // False when the image tools are missing (tools/setup.sh test installs
    // them) or an image could not be made. Without `udev_identity`, the
    // disk's udev entry names no model or serial: sysfs alone tells them.
    bool build(bool udev_identity = true)
    {
        const std::string port = "pci0000:00/0000:00:1f.2/ata1";
        const std::string disk =
            sysfs_.disk(port + "/host0/target0:0:0/0:0:0:0", "sda", 8, 0, "65536\n",
                        {{"device/vendor", "ATA     \n"}, {"device/model", "WDC WD10EZEX-08W\n"}, {"diskseq", "9\n"}});
        sysfs_.files("sys/devices/" + port + "/link1/ata_link/link1", {{"sata_spd", "6.0 Gbps\n"}});
        sysfs_.files("sys/devices/" + port + "/link1/dev1.0/ata_device/dev1.0",
                     {{"id", ata_identify_text("WDC WD10EZEX-08WN4A0", "WD-WCC6Y0123456", 7200)}});
        sysfs_.partition(disk, "sda1", 8, 1, 1, "32768\n");
        sysfs_.partition(disk, "sda2", 8, 2, 2, "16384\n");
        sysfs_.tree().file("proc/thread-self/mountinfo", "21 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                                         "40 21 8:1 / /mnt/data rw,relatime - ext4 /dev/sda1 rw\n");
        zu::disksources::Properties disk_entry{
            {"ID_PART_TABLE_TYPE", "dos"}, {"ID_PART_TABLE_UUID", "1234abcd"}, {"DEVLINKS", "/dev/disk/by-diskseq/9"}};
        if (udev_identity) {
            disk_entry.emplace("ID_MODEL_ENC", "WDC\\x20WD10EZEX-08WN4A0");
            disk_entry.emplace("ID_SERIAL_SHORT", "WD-WCC6Y0123456");
        }
        udev_.add(makedev(8, 0), std::move(disk_entry));
        udev_.add(makedev(8, 1), {{"ID_FS_TYPE", "ext4"},
                                  {"ID_FS_UUID", "0a1b2c3d-0000-4000-8000-000000000001"},
                                  {"ID_PART_ENTRY_SCHEME", "dos"},
                                  {"ID_PART_ENTRY_TYPE", "0x83"},
                                  {"ID_PART_ENTRY_NUMBER", "1"},
                                  {"DEVLINKS", "/dev/disk/by-diskseq/9-part1"}});
        if (!have_image_tools() || !make_ext4(sysfs_.tree(), "dev/sda2"))
            return false;
        auto root = zu::fs::Dir::open(sysfs_.root());
        if (!root)
            return false;
        root_ = std::make_shared<const zu::fs::Dir>(std::move(*root));
        return true;
    }

    static std::vector<std::string> names() { return {"sda", "sda1", "sda2"}; }

    const zu::fs::Dir &root() const { return *root_; }

    // One call's sources, as the library makes them for each call: the
    // fixture udev database (a copy), the real signature probe (reading
    // the fixture's image on a thread of its own, bounded_probe.h) and
    // mount table reader over the fixture root.
    struct Sources {
        FixtureUdevDatabase udev;
        std::unique_ptr<zu::disksources::SignatureProbe> signatures;
        std::unique_ptr<zu::disksources::MountTable> mounts;

        zu::zudiskinfo::FactSources get() { return {udev, *signatures, *mounts}; }
    };

    Sources sources() const
    {
        return {udev_,
                zu::zudiskinfo::make_bounded_probe(root_, pending_reads_, zu::disksources::ProbedNodes::devices_and_images),
                zu::test::make_library_mount_table(*root_)};
    }

private:
    SysfsFixture sysfs_;
    FixtureUdevDatabase udev_;
    std::shared_ptr<const zu::fs::Dir> root_;
    mutable zu::zudiskinfo::PendingReads pending_reads_;
};

} // namespace zu::test
