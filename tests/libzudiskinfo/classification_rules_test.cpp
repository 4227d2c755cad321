// SPDX-License-Identifier: MIT
// What a disk is, from what its bus and the drive say.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zudiskinfo/classification_rules.h"

namespace {

using zu::zudiskinfo::Bus;
using zu::zudiskinfo::DeviceFacts;
using zu::zudiskinfo::MaybeUnreadable;

// One row: the facts most cases share, the classification expected of them, and an optional hook
// for rarer facts. The hook comes last and has a default, so plain rows leave it out.
struct ClassCase {
    const char *what;
    Bus bus;
    // Outweighs what the drive says of its medium: behind virtio-scsi even a rate of 1 gives no
    // disk type, though the interface can still be SATA.
    bool virtual_transport;
    // As the drive reports it: 1 means a medium that does not rotate, larger values here are
    // revolutions per minute, and an empty optional means that no rate was given.
    std::optional<uint16_t> rate;
    // Three states: with no rate, an ATA disk is an HDD on true, an SSD on false and of no type
    // when the flag is missing.
    std::optional<bool> rotational;
    zuv_disk_type disk_type;
    // For an ATA disk this follows the link speed: 3.0 Gbps gives SATA2, 6.0 Gbps SATA3, and 1.5
    // Gbps or no speed plain SATA.
    zuv_disk_interface_type inter_type;
    // 0 for a missing rate and for the non-rotating 1. A real rate is kept even where the type is
    // not decided, as with an unreadable SCSI type: no type, but 7200.
    uint32_t rpm;
    // What else the drive or the bus says.
    void (*more)(DeviceFacts &) = nullptr;
};

// Many rows set two sources against each other to pin which one wins: a rate over the rotational
// flag, udev's rate over sysfs's, the bus from sysfs over ID_BUS. Changing the order of the rules
// should show up in one of these rows.
TEST(Classification, DiskTypeInterfaceAndRate)
{
    // Named so that a row shows "not reported" apart from a reported 0 or false, which the rules
    // may treat differently.
    const std::optional<uint16_t> no_rate;
    const std::optional<bool> no_flag;
    const ClassCase cases[] = {
        {"ATA with a rate", Bus::Ata, false, 7200, true, DISK_TYPE_HDD, DISK_INTERFACE_SATA, 7200},
        {"ATA non-rotating wins over rotational=1", Bus::Ata, false, 1, true, DISK_TYPE_SSD,
         DISK_INTERFACE_SATA, 0},
        {"ATA hybrid", Bus::Ata, false, 5400, no_flag, DISK_TYPE_HHD, DISK_INTERFACE_SATA, 5400,
         [](DeviceFacts &f) { f.sysfs.hybrid = true; }},
        {"hybrid information without a rate is no HHD", Bus::Ata, false, no_rate, false, DISK_TYPE_SSD,
         DISK_INTERFACE_SATA, 0, [](DeviceFacts &f) { f.sysfs.hybrid = true; }},
        {"udev's rate before sysfs's", Bus::Ata, false, 7200, true, DISK_TYPE_SSD, DISK_INTERFACE_SATA, 0,
         [](DeviceFacts &f) { f.udev.rotation_rate = 1; }},
        {"a SCSI type that cannot be read is no disk's", Bus::Ata, false, 7200, true, DISK_TYPE_NONE,
         DISK_INTERFACE_SATA, 7200, [](DeviceFacts &f) { f.sysfs.peripheral_type.unreadable = true; }},
        {"a CD/DVD drive is no disk, whatever its flag", Bus::Scsi, false, no_rate, true, DISK_TYPE_NONE,
         DISK_INTERFACE_NONE, 0, [](DeviceFacts &f) { f.sysfs.peripheral_type.value = 5; }},
        {"a host-managed zoned disk is a disk", Bus::Sas, false, 7200, no_flag, DISK_TYPE_HDD,
         DISK_INTERFACE_SAS, 7200, [](DeviceFacts &f) { f.sysfs.peripheral_type.value = 0x14; }},
        {"ATA by the rotational flag", Bus::Ata, false, no_rate, true, DISK_TYPE_HDD, DISK_INTERFACE_SATA, 0},
        {"ATA knowing nothing", Bus::Ata, false, no_rate, no_flag, DISK_TYPE_NONE, DISK_INTERFACE_SATA, 0},
        {"SATA 1.5 Gbps", Bus::Ata, false, 1, no_flag, DISK_TYPE_SSD, DISK_INTERFACE_SATA, 0,
         [](DeviceFacts &f) { f.sysfs.sata_speed = "1.5 Gbps"; }},
        {"SATA 3.0 Gbps", Bus::Ata, false, 1, no_flag, DISK_TYPE_SSD, DISK_INTERFACE_SATA2, 0,
         [](DeviceFacts &f) { f.sysfs.sata_speed = "3.0 Gbps"; }},
        {"SATA 6.0 Gbps", Bus::Ata, false, 1, no_flag, DISK_TYPE_SSD, DISK_INTERFACE_SATA3, 0,
         [](DeviceFacts &f) { f.sysfs.sata_speed = "6.0 Gbps"; }},
        {"parallel ATA is no SATA", Bus::Ata, false, 5400, no_flag, DISK_TYPE_HDD, DISK_INTERFACE_NONE, 5400,
         [](DeviceFacts &f) { f.sysfs.parallel_ata = true; }},
        {"SAS", Bus::Sas, false, 10000, no_flag, DISK_TYPE_HDD, DISK_INTERFACE_SAS, 10000},
        // ata_id reaches the drive through the controller's SCSI-to-ATA translation
        {"SATA drive behind a RAID controller's SCSI host", Bus::Scsi, false, 7200, no_flag, DISK_TYPE_HDD,
         DISK_INTERFACE_SATA, 7200, [](DeviceFacts &f) { f.udev.sata = true; }},
        {"SATA drive handed whole to a guest over virtio-scsi", Bus::Scsi, true, 1, no_flag, DISK_TYPE_NONE,
         DISK_INTERFACE_SATA, 0, [](DeviceFacts &f) { f.udev.sata = true; }},
        {"SATA drive on a bus nothing tells", Bus::Unknown, false, no_rate, no_flag, DISK_TYPE_NONE,
         DISK_INTERFACE_SATA, 0, [](DeviceFacts &f) { f.udev.sata = true; }},
        {"a SATA drive on SAS stays SAS", Bus::Sas, false, 7200, no_flag, DISK_TYPE_HDD, DISK_INTERFACE_SAS,
         7200, [](DeviceFacts &f) { f.udev.sata = true; }},
        {"a SATA drive in a USB enclosure is on USB", Bus::Usb, false, 7200, no_flag, DISK_TYPE_HDD,
         DISK_INTERFACE_NONE, 7200, [](DeviceFacts &f) { f.udev.sata = true; }},
        {"SCSI SSD by the flag", Bus::Scsi, false, no_rate, false, DISK_TYPE_SSD, DISK_INTERFACE_NONE, 0},
        {"SCSI on an emulated controller", Bus::Scsi, true, no_rate, true, DISK_TYPE_NONE,
         DISK_INTERFACE_NONE, 0},
        {"USB removable media", Bus::Usb, false, no_rate, true, DISK_TYPE_FLASH, DISK_INTERFACE_NONE, 0,
         [](DeviceFacts &f) { f.removable.value = true; }},
        {"USB hard disk", Bus::Usb, false, 5400, no_flag, DISK_TYPE_HDD, DISK_INTERFACE_NONE, 5400},
        {"fixed USB disk by the rotational flag", Bus::Usb, false, no_rate, true, DISK_TYPE_HDD,
         DISK_INTERFACE_NONE, 0, [](DeviceFacts &f) { f.removable.value = false; }},
        {"USB disk whose removable flag could not be read", Bus::Usb, false, 5400, true, DISK_TYPE_NONE,
         DISK_INTERFACE_NONE, 5400, [](DeviceFacts &f) { f.removable.unreadable = true; }},
        {"NVMe over PCIe", Bus::Nvme, false, no_rate, no_flag, DISK_TYPE_SSD, DISK_INTERFACE_NVMe, 0,
         [](DeviceFacts &f) { f.sysfs.nvme_transport = "pcie"; }},
        {"NVMe over TCP", Bus::Nvme, false, no_rate, no_flag, DISK_TYPE_SSD, DISK_INTERFACE_NONE, 0,
         [](DeviceFacts &f) { f.sysfs.nvme_transport = "tcp"; }},
        {"NVMe of an older kernel under PCI", Bus::Nvme, false, no_rate, no_flag, DISK_TYPE_SSD,
         DISK_INTERFACE_NVMe, 0, [](DeviceFacts &f) { f.where.pci_device = "sys/devices/pci0000:00/x"; }},
        {"NVMe of an older kernel elsewhere", Bus::Nvme, false, no_rate, no_flag, DISK_TYPE_SSD,
         DISK_INTERFACE_NONE, 0},
        {"SD or eMMC", Bus::Mmc, false, no_rate, false, DISK_TYPE_FLASH, DISK_INTERFACE_NONE, 0},
        {"virtio", Bus::Virtio, true, no_rate, true, DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0},
        {"loop", Bus::Virtual, true, no_rate, true, DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0},
        // Where sysfs tells no bus, the udev entry's ID_BUS does.
        {"removable media on a bus only udev names", Bus::Unknown, false, no_rate, no_flag, DISK_TYPE_FLASH,
         DISK_INTERFACE_NONE, 0, [](DeviceFacts &f) {
             // The row leaves `where.bus` unknown, so this is the only source of a bus; where
             // sysfs names one, as in the SAS row below, the udev value changes nothing.
             f.udev.bus = Bus::Usb;
             f.removable.value = true;
         }},
        {"an ATA disk only udev names, by the rotational flag", Bus::Unknown, false, no_rate, false,
         DISK_TYPE_SSD, DISK_INTERFACE_SATA, 0, [](DeviceFacts &f) { f.udev.bus = Bus::Ata; }},
        {"the bus sysfs tells stands over ID_BUS", Bus::Sas, false, 7200, no_flag, DISK_TYPE_HDD,
         DISK_INTERFACE_SAS, 7200, [](DeviceFacts &f) { f.udev.bus = Bus::Ata; }},
    };
    // Starts from a new record on each call, so no field set for an earlier set of facts can pass
    // for a result of this one.
    const auto classified = [](const DeviceFacts &facts) {
        zu::zudiskinfo::DiskRecord kind;
        zu::zudiskinfo::classification_rules(facts, kind);
        return kind;
    };
    for (const ClassCase &c : cases) {
        // New for each row, so whatever one row's hook sets cannot leak into the next; facts that
        // a row does not mention keep their defaults.
        DeviceFacts facts;
        facts.where.bus = c.bus;
        facts.where.virtual_transport = c.virtual_transport;
        // The row's rate goes in as sysfs's. A hook may add udev's beside it: 7200 here and 1 from
        // udev classify as an SSD with rpm 0.
        facts.sysfs.rotation_rate = c.rate;
        facts.rotational = c.rotational;
        // Runs after the shared facts are set, so a hook can add to them or override them, and
        // before the facts are classified. Rows without a hook hold a null pointer, which must not
        // be called.
        if (c.more)
            c.more(facts);
        const zu::zudiskinfo::DiskRecord kind = classified(facts);
        EXPECT_EQ(kind.disk_type, c.disk_type) << c.what;
        EXPECT_EQ(kind.inter_type, c.inter_type) << c.what;
        EXPECT_EQ(kind.rpm, c.rpm) << c.what;

        // A flag the rules say they do not look at, which the gatherer then
        // leaves unread, changes nothing.
        if (!zu::zudiskinfo::looks_at_rotational(facts)) {
            // Tries every state the flag can have, the row's own among them. If the rules used the
            // flag after `looks_at_rotational` said no, one of these states could change the type,
            // and a flag left unread would then give a wrong record.
            for (const std::optional<bool> rotational : {no_flag, std::optional<bool>(true), std::optional<bool>(false)}) {
                // Changes a copy: `facts` must stay as the row made it for the removable check
                // below.
                DeviceFacts other = facts;
                other.rotational = rotational;
                EXPECT_EQ(classified(other).disk_type, kind.disk_type) << c.what << ": rotational looked at";
            }
        }
        if (!zu::zudiskinfo::looks_at_removable(facts)) {
            // Four states, since a flag that could not be read differs from one that is absent: a
            // USB disk at 5400 is an HDD with the flag absent, but has no type when it is
            // unreadable. The last entry is that case, no value and `unreadable` set.
            for (const auto &removable : {MaybeUnreadable<bool>{}, MaybeUnreadable<bool>{true}, MaybeUnreadable<bool>{false},
                                          MaybeUnreadable<bool>{std::nullopt, true}}) {
                DeviceFacts other = facts;
                other.removable = removable;
                // Only the type is compared, against the result for the row's own facts rather
                // than the table, so a wrong expectation in the table does not fail here a second
                // time.
                EXPECT_EQ(classified(other).disk_type, kind.disk_type) << c.what << ": removable looked at";
            }
        }
    }
}

} // namespace
