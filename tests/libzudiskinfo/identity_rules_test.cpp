// SPDX-License-Identifier: MIT
// A disk's identity weighed field by field between udev and sysfs: a pure
// function of the facts, so each case is a plain structure (the udev entry
// as gathering turns it into facts).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zudiskinfo/gather_facts.h"
#include "zudiskinfo/identity_rules.h"

namespace {

using zu::disksources::Properties;
using zu::zudiskinfo::Bus;
using zu::zudiskinfo::DeviceFacts;
using zu::zudiskinfo::DiskRecord;

// The three sysfs values are fixed and unlike any udev value in the tests, so a result shows which
// source won.
DeviceFacts sata_disk(std::optional<Properties> udev)
{
    DeviceFacts facts;
    facts.sysfs.vendor = "ATA";
    facts.sysfs.model = "SYSFS MODEL";
    facts.sysfs.serial = "SYSFS-SERIAL";
    // This asks whether there is an entry, not whether it holds anything: an empty Properties
    // still goes through udev_identity(), while nullopt leaves facts.udev as constructed.
    if (udev)
        facts.udev = zu::zudiskinfo::udev_identity(*udev);
    return facts;
}

// Each call starts from a new record, so a field that the rules leave unset cannot keep a value
// from an earlier case.
DiskRecord identity_of(const DeviceFacts &facts)
{
    DiskRecord record;
    zu::zudiskinfo::identity_rules(facts, record);
    return record;
}

TEST(Identity, EachFieldFromItsBestSource)
{
    struct Case {
        const char *what;
        Properties udev;
        std::optional<std::string> vendor, model, serial;
        // In this coding 1 stands for a disk that does not rotate, which is why udev's "0" is
        // expected as 1 and not as 0. A value that is no valid rate gives nullopt.
        std::optional<uint16_t> udev_rate; // rotation_rate.h coding
    };
    // The doubled backslash puts the four characters \x20 into the value, udev's way of writing a
    // space. So Super\x20Talent\x20\x20 is decoded first and trimmed after, to "Super Talent",
    // where the plain key has an underscore. The rate 70000 does not fit in 16 bits: cut down, it
    // would pass as 70000 - 65536 = 4464, a believable speed, so it has to be refused before it is
    // narrowed.
    const Case cases[] = {
        {"udev knows nothing", {}, "ATA", "SYSFS MODEL", "SYSFS-SERIAL", std::nullopt},
        {"database vendor first",
         {{"ID_VENDOR_FROM_DATABASE", "Western Digital"}, {"ID_VENDOR_ENC", "WDC\\x20"}, {"ID_VENDOR", "WDC"}},
         "Western Digital",
         "SYSFS MODEL",
         "SYSFS-SERIAL",
         std::nullopt},
        {"encoded before plain, decoded and trimmed",
         {{"ID_VENDOR_ENC", "Super\\x20Talent\\x20\\x20"},
          {"ID_VENDOR", "Super_Talent"},
          {"ID_MODEL_ENC", "QEMU\\x20HARDDISK\\x20\\x20"},
          {"ID_MODEL", "QEMU_HARDDISK"}},
         "Super Talent",
         "QEMU HARDDISK",
         "SYSFS-SERIAL",
         std::nullopt},
        {"plain when nothing encoded",
         {{"ID_VENDOR", "WDC"}, {"ID_MODEL", "WD10EZEX"}},
         "WDC",
         "WD10EZEX",
         "SYSFS-SERIAL",
         std::nullopt},
        {"SCSI serial before the short serial",
         {{"ID_SCSI_SERIAL", "SCSI-1"}, {"ID_SERIAL_SHORT", "SHORT-1"}},
         "ATA",
         "SYSFS MODEL",
         "SCSI-1",
         std::nullopt},
        {"short serial", {{"ID_SERIAL_SHORT", "SHORT-1"}}, "ATA", "SYSFS MODEL", "SHORT-1", std::nullopt},
        {"blank values are no answer",
         {{"ID_MODEL", "   "}, {"ID_SERIAL_SHORT", ""}},
         "ATA",
         "SYSFS MODEL",
         "SYSFS-SERIAL",
         std::nullopt},
        {"udev rate 0 is non-rotating", {{"ID_ATA_ROTATION_RATE_RPM", "0"}}, "ATA", "SYSFS MODEL", "SYSFS-SERIAL", 1},
        {"udev rate", {{"ID_ATA_ROTATION_RATE_RPM", "5400"}}, "ATA", "SYSFS MODEL", "SYSFS-SERIAL", 5400},
        {"a reserved udev rate is no answer",
         {{"ID_ATA_ROTATION_RATE_RPM", "500"}},
         "ATA",
         "SYSFS MODEL",
         "SYSFS-SERIAL",
         std::nullopt},
        {"an oversized udev rate is no answer",
         {{"ID_ATA_ROTATION_RATE_RPM", "70000"}},
         "ATA",
         "SYSFS MODEL",
         "SYSFS-SERIAL",
         std::nullopt},
        {"a garbled udev rate is no answer",
         {{"ID_ATA_ROTATION_RATE_RPM", "7200rpm"}},
         "ATA",
         "SYSFS MODEL",
         "SYSFS-SERIAL",
         std::nullopt},
    };
    for (const Case &c : cases) {
        // The facts are kept beside the record because the rate is checked on them, as
        // udev_identity() left it, while vendor, model and serial are checked after the rules have
        // chosen.
        const DeviceFacts facts = sata_disk(c.udev);
        const DiskRecord record = identity_of(facts);
        EXPECT_EQ(record.vendor, c.vendor) << c.what;
        EXPECT_EQ(record.model, c.model) << c.what;
        EXPECT_EQ(record.serial, c.serial) << c.what;
        EXPECT_EQ(facts.udev.rotation_rate, c.udev_rate) << c.what;
    }
}

TEST(Identity, WithoutAUdevEntrySysfsAlone)
{
    // Unlike the table's first case, where an entry without keys is converted, udev_identity()
    // does not run here at all; both must end with the sysfs values.
    const DeviceFacts facts = sata_disk(std::nullopt);
    const DiskRecord record = identity_of(facts);
    EXPECT_EQ(record.vendor, "ATA");
    EXPECT_EQ(record.model, "SYSFS MODEL");
    EXPECT_EQ(record.serial, "SYSFS-SERIAL");
}

// The PCI vendor's name from the hardware database comes after udev's own
// database vendor and before its plain vendor.
TEST(Identity, PciVendorFromTheHardwareDatabase)
{
    DeviceFacts nvme;
    nvme.sysfs.model = "Samsung SSD 970 EVO Plus 1TB";
    // The name is set by hand as a fact, so no hardware database is read. There is no sysfs vendor
    // here that could answer instead.
    nvme.hwdb_vendor = "Samsung Electronics Co Ltd";
    EXPECT_EQ(identity_of(nvme).vendor, "Samsung Electronics Co Ltd");
    nvme.udev = zu::zudiskinfo::udev_identity({{"ID_VENDOR", "plain"}});
    EXPECT_EQ(identity_of(nvme).vendor, "Samsung Electronics Co Ltd");
    // The assignment replaces all of the udev facts, so the plain vendor of the step before is
    // gone. hwdb_vendor is still set, which makes this a contest between the two database names.
    nvme.udev = zu::zudiskinfo::udev_identity({{"ID_VENDOR_FROM_DATABASE", "Named by udev"}});
    EXPECT_EQ(identity_of(nvme).vendor, "Named by udev");
    nvme.hwdb_vendor.reset(); // the database knew no such vendor
    // This is the same entry that lost above; it wins now only because hwdb_vendor is empty.
    nvme.udev = zu::zudiskinfo::udev_identity({{"ID_VENDOR", "plain"}});
    EXPECT_EQ(identity_of(nvme).vendor, "plain");
}

// The bus and the SATA flag of an entry, as classification takes them.
TEST(Identity, BusAndSataFromUdev)
{
    // A bus name without a counterpart in the enum, such as ieee1394, and an empty one both come
    // out as Unknown rather than as an error.
    const std::pair<const char *, Bus> cases[] = {
        {"ata", Bus::Ata},   {"scsi", Bus::Scsi},        {"usb", Bus::Usb},
        {"nvme", Bus::Nvme}, {"ieee1394", Bus::Unknown}, {"", Bus::Unknown},
    };
    for (const auto &[id_bus, bus] : cases)
        EXPECT_EQ(zu::zudiskinfo::udev_identity({{"ID_BUS", id_bus}}).bus, bus) << id_bus;
    EXPECT_TRUE(zu::zudiskinfo::udev_identity({{"ID_ATA_SATA", "1"}}).sata);
    // The value counts, not the presence of the key: "0" gives false just as a missing key does.
    EXPECT_FALSE(zu::zudiskinfo::udev_identity({{"ID_ATA_SATA", "0"}}).sata);
    EXPECT_FALSE(zu::zudiskinfo::udev_identity({}).sata);
}

} // namespace
