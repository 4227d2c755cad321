// SPDX-License-Identifier: MIT
// A disk's identity weighed field by field between udev and sysfs.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixture_udev_database.h"
#include "identity_rules.h"

namespace {

using zu::diskinfo::Bus;
using zu::diskinfo::SysfsIdentity;
using zu::disksources::Properties;

SysfsIdentity sysfs_identity()
{
    SysfsIdentity sysfs;
    sysfs.vendor = "ATA";
    sysfs.model = "SYSFS MODEL";
    sysfs.serial = "SYSFS-SERIAL";
    sysfs.rotation_rate = 7200;
    return sysfs;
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
        zu::test::FixtureUdevDatabase database;
        auto identity = zu::diskinfo::choose_identity(sysfs_identity(), &c.udev, database);
        EXPECT_EQ(identity.vendor, c.vendor) << c.what;
        EXPECT_EQ(identity.model, c.model) << c.what;
        EXPECT_EQ(identity.serial, c.serial) << c.what;
        EXPECT_EQ(identity.rotation_rate, c.rate) << c.what;
    }
}

TEST(Identity, WithoutAUdevEntrySysfsAlone)
{
    zu::test::FixtureUdevDatabase database;
    auto identity = zu::diskinfo::choose_identity(sysfs_identity(), nullptr, database);
    EXPECT_EQ(identity.vendor, "ATA");
    EXPECT_EQ(identity.model, "SYSFS MODEL");
    EXPECT_EQ(identity.serial, "SYSFS-SERIAL");
    EXPECT_EQ(identity.rotation_rate, 7200);
}

// The PCI vendor's name comes from the hardware database, after udev's own
// database vendor and before its plain vendor.
TEST(Identity, PciVendorFromTheHardwareDatabase)
{
    zu::test::FixtureUdevDatabase database;
    database.add_hwdb("pci:v0000144D*", "ID_VENDOR_FROM_DATABASE", "Samsung Electronics Co Ltd");
    SysfsIdentity nvme;
    nvme.model = "Samsung SSD 970 EVO Plus 1TB";
    nvme.pci_modalias = "pci:v0000144Dd0000A808sv0000144Dsd0000A801bc01sc08i02";

    EXPECT_EQ(zu::diskinfo::choose_identity(nvme, nullptr, database).vendor, "Samsung Electronics Co Ltd");
    const Properties plain{{"ID_VENDOR", "plain"}};
    EXPECT_EQ(zu::diskinfo::choose_identity(nvme, &plain, database).vendor, "Samsung Electronics Co Ltd");
    const Properties named{{"ID_VENDOR_FROM_DATABASE", "Named by udev"}};
    EXPECT_EQ(zu::diskinfo::choose_identity(nvme, &named, database).vendor, "Named by udev");

    nvme.pci_modalias = "pci:v00001234d00000001";
    EXPECT_EQ(zu::diskinfo::choose_identity(nvme, &plain, database).vendor, "plain");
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
