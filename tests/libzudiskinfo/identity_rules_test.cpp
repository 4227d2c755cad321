// SPDX-License-Identifier: MIT
// A disk's identity weighed field by field between udev and sysfs: a pure
// function of the facts, so each case is a plain structure.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "identity_rules.h"

namespace {

using zu::diskinfo::Bus;
using zu::diskinfo::DeviceFacts;
using zu::diskinfo::DiskRecord;
using zu::disksources::Properties;

DeviceFacts sata_disk(std::optional<Properties> udev)
{
    DeviceFacts facts;
    facts.sysfs.vendor = "ATA";
    facts.sysfs.model = "SYSFS MODEL";
    facts.sysfs.serial = "SYSFS-SERIAL";
    facts.sysfs.rotation_rate = 7200;
    facts.udev = std::move(udev);
    return facts;
}

DiskRecord identity_of(const DeviceFacts &facts)
{
    DiskRecord record;
    zu::diskinfo::identity_rules(facts, record);
    return record;
}

TEST(Identity, EachFieldFromItsBestSource)
{
    struct Case {
        const char *what;
        Properties udev;
        std::optional<std::string> vendor, model, serial;
        std::optional<uint16_t> rate;
    };
    const Case cases[] = {
        {"udev knows nothing", {}, "ATA", "SYSFS MODEL", "SYSFS-SERIAL", 7200},
        {"database vendor first",
         {{"ID_VENDOR_FROM_DATABASE", "Western Digital"}, {"ID_VENDOR_ENC", "WDC\\x20"}, {"ID_VENDOR", "WDC"}},
         "Western Digital", "SYSFS MODEL", "SYSFS-SERIAL", 7200},
        {"encoded before plain, decoded and trimmed",
         {{"ID_VENDOR_ENC", "Super\\x20Talent\\x20\\x20"}, {"ID_VENDOR", "Super_Talent"},
          {"ID_MODEL_ENC", "QEMU\\x20HARDDISK\\x20\\x20"}, {"ID_MODEL", "QEMU_HARDDISK"}},
         "Super Talent", "QEMU HARDDISK", "SYSFS-SERIAL", 7200},
        {"plain when nothing encoded", {{"ID_VENDOR", "WDC"}, {"ID_MODEL", "WD10EZEX"}}, "WDC", "WD10EZEX",
         "SYSFS-SERIAL", 7200},
        {"SCSI serial before the short serial",
         {{"ID_SCSI_SERIAL", "SCSI-1"}, {"ID_SERIAL_SHORT", "SHORT-1"}}, "ATA", "SYSFS MODEL", "SCSI-1", 7200},
        {"short serial", {{"ID_SERIAL_SHORT", "SHORT-1"}}, "ATA", "SYSFS MODEL", "SHORT-1", 7200},
        {"blank values are no answer", {{"ID_MODEL", "   "}, {"ID_SERIAL_SHORT", ""}}, "ATA", "SYSFS MODEL",
         "SYSFS-SERIAL", 7200},
        {"udev rate 0 is non-rotating", {{"ID_ATA_ROTATION_RATE_RPM", "0"}}, "ATA", "SYSFS MODEL",
         "SYSFS-SERIAL", 1},
        {"udev rate", {{"ID_ATA_ROTATION_RATE_RPM", "5400"}}, "ATA", "SYSFS MODEL", "SYSFS-SERIAL", 5400},
        {"a reserved udev rate is no answer", {{"ID_ATA_ROTATION_RATE_RPM", "500"}}, "ATA", "SYSFS MODEL",
         "SYSFS-SERIAL", 7200},
        {"an oversized udev rate is no answer", {{"ID_ATA_ROTATION_RATE_RPM", "70000"}}, "ATA",
         "SYSFS MODEL", "SYSFS-SERIAL", 7200},
        {"a garbled udev rate is no answer", {{"ID_ATA_ROTATION_RATE_RPM", "7200rpm"}}, "ATA",
         "SYSFS MODEL", "SYSFS-SERIAL", 7200},
    };
    for (const Case &c : cases) {
        const DeviceFacts facts = sata_disk(c.udev);
        const DiskRecord record = identity_of(facts);
        EXPECT_EQ(record.vendor, c.vendor) << c.what;
        EXPECT_EQ(record.model, c.model) << c.what;
        EXPECT_EQ(record.serial, c.serial) << c.what;
        EXPECT_EQ(zu::diskinfo::rotation_rate(facts), c.rate) << c.what;
    }
}

TEST(Identity, WithoutAUdevEntrySysfsAlone)
{
    const DeviceFacts facts = sata_disk(std::nullopt);
    const DiskRecord record = identity_of(facts);
    EXPECT_EQ(record.vendor, "ATA");
    EXPECT_EQ(record.model, "SYSFS MODEL");
    EXPECT_EQ(record.serial, "SYSFS-SERIAL");
    EXPECT_EQ(zu::diskinfo::rotation_rate(facts), 7200);
}

// A partition's identity is its disk's: the disk's entry, never its own.
TEST(Identity, APartitionTakesItsDisksEntry)
{
    DeviceFacts facts = sata_disk(Properties{{"ID_MODEL", "OWN ENTRY"}});
    facts.is_partition = true;
    EXPECT_EQ(identity_of(facts).model, "SYSFS MODEL");
    facts.disk_udev = Properties{{"ID_MODEL", "DISK ENTRY"}};
    EXPECT_EQ(identity_of(facts).model, "DISK ENTRY");
}

// The PCI vendor's name comes from the hardware database, after udev's own
// database vendor and before its plain vendor; it is looked up only where
// the entry names none.
TEST(Identity, PciVendorFromTheHardwareDatabase)
{
    DeviceFacts nvme;
    nvme.sysfs.model = "Samsung SSD 970 EVO Plus 1TB";
    nvme.sysfs.pci_modalias = "pci:v0000144Dd0000A808sv0000144Dsd0000A801bc01sc08i02";
    EXPECT_TRUE(zu::diskinfo::needs_hwdb_vendor(nvme));
    nvme.hwdb_vendor = "Samsung Electronics Co Ltd\n";
    EXPECT_EQ(identity_of(nvme).vendor, "Samsung Electronics Co Ltd");

    nvme.udev = Properties{{"ID_VENDOR", "plain"}};
    EXPECT_TRUE(zu::diskinfo::needs_hwdb_vendor(nvme));
    EXPECT_EQ(identity_of(nvme).vendor, "Samsung Electronics Co Ltd");

    nvme.udev = Properties{{"ID_VENDOR_FROM_DATABASE", "Named by udev"}};
    EXPECT_FALSE(zu::diskinfo::needs_hwdb_vendor(nvme));
    EXPECT_EQ(identity_of(nvme).vendor, "Named by udev");

    nvme.hwdb_vendor.reset(); // the database knew no such vendor
    nvme.udev = Properties{{"ID_VENDOR", "plain"}};
    EXPECT_EQ(identity_of(nvme).vendor, "plain");
    nvme.sysfs.pci_modalias.clear();
    EXPECT_FALSE(zu::diskinfo::needs_hwdb_vendor(nvme));
}

TEST(Identity, BusFromUdev)
{
    const std::pair<const char *, Bus> cases[] = {
        {"ata", Bus::Ata}, {"scsi", Bus::Scsi}, {"usb", Bus::Usb}, {"nvme", Bus::Nvme},
        {"ieee1394", Bus::Unknown}, {"", Bus::Unknown},
    };
    for (const auto &[id_bus, bus] : cases) {
        const Properties udev{{"ID_BUS", id_bus}};
        EXPECT_EQ(zu::diskinfo::bus_from_udev(&udev), bus) << id_bus;
    }
    EXPECT_EQ(zu::diskinfo::bus_from_udev(nullptr), Bus::Unknown);
}

} // namespace
