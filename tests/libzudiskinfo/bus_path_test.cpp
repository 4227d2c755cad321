// SPDX-License-Identifier: MIT
// How a disk is attached, from its place in sys/devices alone.

#include <gtest/gtest.h>

#include <string>

#include "zudiskinfo/bus_path.h"

namespace {

using zu::zudiskinfo::Bus;
using zu::zudiskinfo::parse_bus_path;

// One row of the table: a path and the whole result expected of it. Rows are filled by position
// and the last four members are all strings, so two swapped values would still compile.
struct PathCase {
    const char *what;
    // Relative to the root, with no leading slash; the paths expected back have the same form.
    std::string path;
    Bus bus;
    // Not implied by the bus: a SCSI disk under virtio2 has it set, while an NVMe namespace below
    // sys/devices/virtual does not.
    bool virtual_transport;
    // The first three are leading parts of `path`, cut after the component that matched;
    // `scsi_address` is a single component such as 6:0:0:0. Empty means that the path holds none.
    std::string ata_port, usb_device, pci_device, scsi_address;
};

TEST(BusPath, ParsesEachKindOfAttachment)
{
    // The host bridge every PCI row starts from. It is no PCI function itself: with the malformed
    // 0000:00:1g.0 below it, `pci_device` stays empty.
    const std::string pci = "sys/devices/pci0000:00";
    const PathCase cases[] = {
        {"SATA behind AHCI", pci + "/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", Bus::Ata, false,
         pci + "/0000:00:1f.2/ata1", "", pci + "/0000:00:1f.2", "0:0:0:0"},
        {"SAS behind an HBA", pci + "/0000:00:03.0/0000:02:00.0/host0/port-0:0/end_device-0:0/target0:0:0/0:0:0:0/block/sda",
         Bus::Sas, false, "", "", pci + "/0000:00:03.0/0000:02:00.0", "0:0:0:0"},
        {"NVMe over PCIe", pci + "/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", Bus::Nvme, false, "", "",
         pci + "/0000:00:1d.0/0000:3d:00.0", ""},
        {"NVMe multipath namespace", "sys/devices/virtual/nvme-subsystem/nvme-subsys0/nvme0n1", Bus::Nvme, false, "", "", "",
         ""},
        {"USB stick: the device, not its interface",
         pci + "/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb", Bus::Usb, false, "",
         pci + "/0000:00:14.0/usb1/1-2", pci + "/0000:00:14.0", "6:0:0:0"},
        {"USB disk behind a hub: the last device",
         pci + "/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0/host7/target7:0:0/7:0:0:0/block/sdc", Bus::Usb, false, "",
         pci + "/0000:00:14.0/usb2/2-1/2-1.4", pci + "/0000:00:14.0", "7:0:0:0"},
        {"SD card", "sys/devices/platform/fe320000.mmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk0", Bus::Mmc, false, "", "", "",
         ""},
        {"virtio-blk", pci + "/0000:00:02.0/virtio1/block/vda", Bus::Virtio, true, "", "", pci + "/0000:00:02.0", ""},
        {"virtio-scsi: a SCSI disk on an emulated controller",
         pci + "/0000:00:05.0/virtio2/host0/target0:0:0/0:0:0:0/block/sda", Bus::Scsi, true, "", "", pci + "/0000:00:05.0",
         "0:0:0:0"},
        {"Xen", "sys/devices/vbd-51712/block/xvda", Bus::Xen, true, "", "", "", ""},
        {"loop device", "sys/devices/virtual/block/loop0", Bus::Virtual, true, "", "", "", ""},
        {"an ATA port without a SCSI disk below is no ATA disk", pci + "/0000:00:1f.2/ata1/block/x", Bus::Unknown, false,
         pci + "/0000:00:1f.2/ata1", "", pci + "/0000:00:1f.2", ""},
        {"nothing known", "sys/devices/platform/foo/block/bar", Bus::Unknown, false, "", "", "", ""},
        {"almost a PCI function", pci + "/0000:00:1g.0/block/x", Bus::Unknown, false, "", "", "", ""},
        {"a domain of three digits", pci + "/000:00:1f.0/block/x", Bus::Unknown, false, "", "", "", ""},
        {"a function past 7", pci + "/0000:00:1f.8/block/x", Bus::Unknown, false, "", "", "", ""},
        {"NVMe behind Intel VMD: a domain of five digits",
         pci + "/0000:00:0e.0/pci10000:e0/10000:e0:06.0/10000:e1:00.0/nvme/nvme0/nvme0n1", Bus::Nvme, false, "", "",
         pci + "/0000:00:0e.0/pci10000:e0/10000:e0:06.0/10000:e1:00.0", ""},
        {"a domain of eight digits", "sys/devices/pci7fff0000:00/7fff0000:00:01.0/virtio3/block/vdb", Bus::Virtio, true, "",
         "", "sys/devices/pci7fff0000:00/7fff0000:00:01.0", ""},
    };
    for (const PathCase &c : cases) {
        // All six results are compared in every row, so a row also fails on a part found where
        // none should be.
        auto where = parse_bus_path(c.path);
        EXPECT_EQ(where.bus, c.bus) << c.what;
        EXPECT_EQ(where.virtual_transport, c.virtual_transport) << c.what;
        // Independent of the bus: ata1 without a SCSI address below still gives the port, though
        // the bus stays unknown.
        EXPECT_EQ(where.ata_port, c.ata_port) << c.what;
        EXPECT_EQ(where.usb_device, c.usb_device) << c.what;
        // The deepest function on the way to the disk: of 0000:00:03.0/0000:02:00.0 the path runs
        // through the second, not just to the bridge above it.
        EXPECT_EQ(where.pci_device, c.pci_device) << c.what;
        EXPECT_EQ(where.scsi_address, c.scsi_address) << c.what;
    }
}

// The disk's path comes first, its ancestor second, and each component between them gives one
// "..": b and c below a make "../..".
TEST(BusPath, PathUpClimbsToTheAncestor)
{
    EXPECT_EQ(zu::zudiskinfo::path_up("sys/devices/a/b/c", "sys/devices/a"), "../..");
    EXPECT_EQ(zu::zudiskinfo::path_up("sys/devices/a/b", "sys/devices/a"), "..");
    // Equal paths give ".", not an empty string, so the result is still a usable relative path.
    EXPECT_EQ(zu::zudiskinfo::path_up("sys/devices/a", "sys/devices/a"), ".");
}

} // namespace
