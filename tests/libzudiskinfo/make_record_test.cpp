// SPDX-License-Identifier: MIT
// One fixture per kind of disk, each described and compared field by field.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "fixture_sources.h"
#include "sysfs_fixture.h"

namespace {

using zu::test::Attributes;
using zu::test::SysfsFixture;
using Sources = zu::test::FixtureSources;

// Builds a small sysfs tree for one kind of disk, asks make_record() about a name in it and
// compares the record with a table row. Each row carries a function that fills the SysfsFixture
// and, where needed, the udev entries, hardware database and mount table in Sources. The
// parameterised test makes both afresh for each row, so rows may reuse names and device numbers;
// the tree has to be filled before the record is made. Rows often plant two sources that disagree,
// so the expected value also fixes which one wins. A separate test covers which children of a disk
// count as partitions.
struct Expected {
    std::string name;
    std::optional<std::string> vendor, model, serial;
    zuv_disk_type disk_type;
    zuv_disk_interface_type inter_type;
    // 0 where no rate is known, and also for an SSD, whose reported rate of 1 is no speed.
    uint32_t rpm;
    // Counted in units of sector_size, not in the 512-byte units of the sysfs size file.
    uint64_t sectors_num;
    uint32_t sector_size;
    // Compared exactly, so a row needs a size that a float holds without rounding.
    float total_size_MiB;
    uint32_t partition_nums;
    zuv_disk_partition_type part_type;
    // The storage fields; most kinds are not mounted, and have neither a udev
    // entry nor a device node to probe in their fixture, so whether they hold a
    // file system is unknown.
    std::optional<std::string> uuid{};
    // Rows that stop at part_type still check these fields: the defaults are compared like any
    // other value.
    bool mounted = false;
    std::optional<std::string> mount_path{};
    // UNKNOW says that nothing could tell. A row whose device has a udev entry without ID_FS_TYPE
    // expects DISK_FMT_NONE instead, because udev looked and found nothing.
    zuv_disk_format format = DISK_FMT_UNKNOW;
};

// A row is an aggregate, so its values follow the order of the members here and in Expected. The
// tree is not made with the table: `build` runs inside the test, on that test's own fixture.
struct Kind {
    const char *label;
    std::function<void(SysfsFixture &, Sources &)> build; // sysfs and, where given, udev and mounts
    std::string ask;                                      // the name handed to make_record()
    Expected expected;
};

// Kept apart from the disk's path because the link speed and the IDENTIFY data hang off the port,
// beside the SCSI host and not below the disk.
const std::string sata_port = "pci0000:00/0000:00:1f.2/ata1";
const std::string sata_disk = sata_port + "/host0/target0:0:0/0:0:0:0";

// The model is passed whole and appears twice: cut short in the SCSI string, complete in the
// IDENTIFY data. A row that expects the full name thereby shows that IDENTIFY was read.
void sata(SysfsFixture &f, const std::string &model, const std::string &serial, unsigned rate, const std::string &speed,
          const Attributes &extra = {})
{
    // libata's SCSI face: vendor "ATA", a direct-access device unless `extra` says otherwise.
    Attributes attrs = extra;
    // insert() leaves a key that is already present, so starting from `extra` lets the DVD row's
    // type 5 stand against the 0 here. A SCSI model field has 16 characters: "Samsung SSD 860 EVO
    // 500GB" becomes "Samsung SSD 860 ".
    attrs.insert({{"device/vendor", "ATA     \n"}, {"device/model", model.substr(0, 16) + "\n"}, {"device/type", "0\n"}});
    // 2097152 units of 512 bytes are 1 GiB, the 1024.0f of most rows. A "size" in `extra` takes
    // its place, which the 4Kn row depends on.
    f.disk(sata_disk, "sda", 8, 0, "2097152\n", attrs);
    // The rows expect 6.0 Gbps to give SATA3, 3.0 Gbps SATA2 and 1.5 Gbps plain SATA, the same
    // answer as for a link of unknown speed.
    f.files("sys/devices/" + sata_port + "/link1/ata_link/link1", {{"sata_spd", speed + "\n"}});
    // In IDENTIFY data a rate of 1 means a medium that does not rotate, and 0 that no rate is
    // reported.
    f.files("sys/devices/" + sata_port + "/link1/dev1.0/ata_device/dev1.0",
            {{"id", zu::test::ata_identify_text(model, serial, rate)}});
}

// Partition `number` of a plain SATA disk sda, with its udev entry.
std::string sda_partition(SysfsFixture &f, Sources &u, unsigned number, const std::string &size,
                          zu::disksources::Properties udev)
{
    // This disk gets no vendor, model or serial, and no udev entry of its own, so rows built on it
    // expect those fields to be absent unless they add an entry for 8:0.
    std::string dir = f.disk(sata_disk, "sda", 8, 0, "2097152\n");
    std::string name = "sda" + std::to_string(number);
    // `number` serves as both the minor and the partition number. The udev entry below is keyed by
    // device number and has to use the same pair.
    f.partition(dir, name, 8, number, number, size);
    u.udev.add(makedev(8, number), std::move(udev));
    // The partition's directory in the form that files() takes, so that a row can add to it.
    return dir + "/" + name;
}

// The labels also name the row in failure output. Where a row plants conflicting values, changing
// one of them can turn the check into one that passes for the wrong reason.
const Kind kinds[] = {
    {"SATA HDD: IDENTIFY data and a 6.0 Gbps link",
     [](SysfsFixture &f, Sources &) { sata(f, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y0123456", 7200, "6.0 Gbps"); },
     "sda",
     {"sda", "ATA", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y0123456", DISK_TYPE_HDD, DISK_INTERFACE_SATA3,
      7200, 2097152, 512, 1024.0f, 0, DISK_PART_DISK}},
    {"SATA SSD: rotation rate 1 wins over rotational=1, 3.0 Gbps link",
     [](SysfsFixture &f, Sources &) { sata(f, "Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A", 1, "3.0 Gbps"); },
     "sda",
     {"sda", "ATA", "Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A", DISK_TYPE_SSD,
      DISK_INTERFACE_SATA2, 0, 2097152, 512, 1024.0f, 0, DISK_PART_DISK}},
    {"SATA disk without IDENTIFY data or link speed: SCSI strings, rotational flag",
     [](SysfsFixture &f, Sources &) {
         // With nothing below the port, the serial comes from VPD page 0x80 with its leading
         // blanks removed, and rotational=0 alone makes this an SSD.
         f.disk(sata_disk, "sda", 8, 0, "2097152\n",
                {{"device/vendor", "ATA     \n"}, {"device/model", "ST1000DM003-1CH1\n"},
                 {"device/vpd_pg80", zu::test::vpd_page(0x80, "            Z1D5ABCD")},
                 {"queue/rotational", "0\n"}});
     },
     "sda",
     {"sda", "ATA", "ST1000DM003-1CH1", "Z1D5ABCD", DISK_TYPE_SSD, DISK_INTERFACE_SATA, 0, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK}},
    {"SAS HDD: padded SCSI strings, VPD serial and rotation rate",
     [](SysfsFixture &f, Sources &) {
         // Nothing but the path speaks for SAS here. The rate is the big-endian number in the
         // first two bytes of page 0xb1, 0x2710 = 10000; the explicit length 4 keeps the zero
         // bytes, at which a plain C string would end.
         f.disk("pci0000:00/0000:00:03.0/0000:02:00.0/host0/port-0:0/end_device-0:0/target0:0:0/0:0:0:0",
                "sda", 8, 0, "2097152\n",
                {{"device/vendor", "SEAGATE \n"}, {"device/model", "ST600MM0006     \n"},
                 {"device/vpd_pg80", zu::test::vpd_page(0x80, "S0M0ABCD0000")},
                 {"device/vpd_pgb1", zu::test::vpd_page(0xb1, std::string("\x27\x10\0\0", 4))}});
     },
     "sda",
     {"sda", "SEAGATE", "ST600MM0006", "S0M0ABCD0000", DISK_TYPE_HDD, DISK_INTERFACE_SAS, 10000,
      2097152, 512, 1024.0f, 0, DISK_PART_DISK}},
    {"NVMe over PCIe",
     [](SysfsFixture &f, Sources &) {
         // Model, serial and transport belong to the controller, so they are written to its
         // directory and not to the namespace's.
         std::string ctrl = "sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
         std::string dir = f.disk("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "nvme0n1",
                                  259, 0, "2097152\n", {{"queue/rotational", "0\n"}});
         // A relative link is resolved from the directory that holds it: two levels up, then down
         // into the controller.
         f.link(dir + "/device", "../../nvme0");
         // The padding must be gone from the record. It is the transport "pcie" that separates
         // this row from the next, where "tcp" gives no interface type.
         f.files(ctrl, {{"model", "Samsung SSD 970 EVO Plus 1TB            \n"},
                        {"serial", "S4EWNX0R123456      \n"},
                        {"transport", "pcie\n"}});
         // The PCI id alone names no vendor: without a hardware database entry the field stays
         // empty. The virtio row that calls add_hwdb() shows the other case.
         f.files("sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0",
                 {{"modalias", "pci:v0000144Dd0000A808sv0000144Dsd0000A801bc01sc08i02\n"}});
     },
     "nvme0n1",
     {"nvme0n1", std::nullopt, "Samsung SSD 970 EVO Plus 1TB", "S4EWNX0R123456", DISK_TYPE_SSD,
      DISK_INTERFACE_NVMe, 0, 2097152, 512, 1024.0f, 0, DISK_PART_DISK}},
    {"NVMe over TCP: not PCIe",
     [](SysfsFixture &f, Sources &) {
         // No rotational flag is given here, and the disk still has to come out as an SSD.
         std::string dir = f.disk("virtual/nvme-fabrics/ctl/nvme1/nvme1n1", "nvme1n1", 259, 1, "2097152\n");
         f.link(dir + "/device", "../../nvme1");
         f.files("sys/devices/virtual/nvme-fabrics/ctl/nvme1",
                 {{"model", "Linux\n"}, {"serial", "3a7b1c2d\n"}, {"transport", "tcp\n"}});
     },
     "nvme1n1",
     {"nvme1n1", std::nullopt, "Linux", "3a7b1c2d", DISK_TYPE_SSD, DISK_INTERFACE_NONE, 0, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK}},
    {"USB stick: the USB device's serial, removable media",
     [](SysfsFixture &f, Sources &) {
         // Two serials compete: the one in the VPD page, which a USB bridge may make up, has to
         // lose to the USB device's own.
         f.disk("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0", "sdb", 8, 16,
                "2097152\n",
                {{"device/vendor", "SanDisk \n"}, {"device/model", "Cruzer Blade    \n"},
                 {"device/vpd_pg80", zu::test::vpd_page(0x80, "bridge-serial")}, {"removable", "1\n"}});
         // The serial sits at the device 1-2, one level above the interface 1-2:1.0, so the search
         // has to climb past the interface.
         f.files("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", {{"serial", "4C530001230815117283\n"}});
     },
     "sdb",
     {"sdb", "SanDisk", "Cruzer Blade", "4C530001230815117283", DISK_TYPE_FLASH, DISK_INTERFACE_NONE,
      0, 2097152, 512, 1024.0f, 0, DISK_PART_DISK}},
    {"USB hard disk without a rotation rate: fixed media, the kernel's rotational flag",
     [](SysfsFixture &f, Sources &) {
         // The flag settles the type but gives no speed, hence HDD with an rpm of 0.
         f.disk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host8/target8:0:0/8:0:0:0", "sdc", 8, 32, "2097152\n",
                {{"device/vendor", "WD      \n"}, {"device/model", "Elements 25A2   \n"}, {"device/type", "0\n"},
                 {"removable", "0\n"}, {"queue/rotational", "1\n"}});
         f.files("sys/devices/pci0000:00/0000:00:14.0/usb2/2-1", {{"serial", "575836314142\n"}});
     },
     "sdc",
     {"sdc", "WD", "Elements 25A2", "575836314142", DISK_TYPE_HDD, DISK_INTERFACE_NONE, 0, 2097152, 512,
      1024.0f, 0, DISK_PART_DISK}},
    {"SATA DVD drive: SCSI type 5 is no disk, whatever rotational says; the bus stays SATA",
     [](SysfsFixture &f, Sources &) {
         // rotational=0 would make a disk an SSD, so this row fails if the SCSI type is not looked
         // at first. The model is longer than 16 characters and can come whole only from IDENTIFY.
         sata(f, "HL-DT-ST DVDRAM GH24NSD1", "K1SG7LG4813", 0, "1.5 Gbps",
              {{"device/type", "5\n"}, {"queue/rotational", "0\n"}});
     },
     "sda",
     {"sda", "ATA", "HL-DT-ST DVDRAM GH24NSD1", "K1SG7LG4813", DISK_TYPE_NONE, DISK_INTERFACE_SATA, 0,
      2097152, 512, 1024.0f, 0, DISK_PART_DISK}},
    {"USB DVD drive: removable media of type 5 are no flash",
     [](SysfsFixture &f, Sources &) {
         // Neither a USB serial nor a VPD page is written, so the serial has to be absent, not an
         // empty string.
         f.disk("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0", "sr1", 11, 1,
                "2097152\n",
                {{"device/vendor", "ASUS    \n"}, {"device/model", "SDRW-08D2S-U    \n"},
                 {"device/type", "5\n"}, {"removable", "1\n"}, {"queue/rotational", "0\n"}});
     },
     "sr1",
     {"sr1", "ASUS", "SDRW-08D2S-U", std::nullopt, DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0, 2097152, 512,
      1024.0f, 0, DISK_PART_DISK}}, // a disc, not read: its file system unknown
    {"SAS host-managed zoned disk: type 0x14 is a disk",
     [](SysfsFixture &f, Sources &) {
         // sysfs prints the SCSI type in decimal, so "20" is 0x14. The rate is 0x1c20 = 7200.
         f.disk("pci0000:00/0000:00:03.0/0000:02:00.0/host0/port-0:1/end_device-0:1/target0:0:1/0:0:1:0",
                "sdb", 8, 16, "2097152\n",
                {{"device/vendor", "HGST    \n"}, {"device/model", "HSH721414AL52M0 \n"},
                 {"device/type", "20\n"},
                 {"device/vpd_pgb1", zu::test::vpd_page(0xb1, std::string("\x1c\x20\0\0", 4))}});
     },
     "sdb",
     {"sdb", "HGST", "HSH721414AL52M0", std::nullopt, DISK_TYPE_HDD, DISK_INTERFACE_SAS, 7200, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK}},
    {"SD card: CID name, serial and maker",
     [](SysfsFixture &f, Sources &) {
         // On an MMC device `type` is a word, not a SCSI number, and must not be taken for one.
         // The fixture has no vendor string: the expected name can come only from manfid. The
         // serial keeps its 0x as written.
         f.disk("platform/fe320000.mmc/mmc_host/mmc1/mmc1:aaaa", "mmcblk0", 179, 0, "2097152\n",
                {{"device/name", "SC32G\n"}, {"device/serial", "0x1234abcd\n"}, {"device/type", "SD\n"},
                 {"device/manfid", "0x000003\n"}});
     },
     "mmcblk0",
     {"mmcblk0", "SanDisk", "SC32G", "0x1234abcd", DISK_TYPE_FLASH, DISK_INTERFACE_NONE, 0, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK}},
    {"virtio: serial without newline, rotational=1 means nothing",
     [](SysfsFixture &f, Sources &) {
         // The last digit has to survive: a reader that always cuts one character for the newline
         // would lose it.
         f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2097152\n",
                {{"serial", "16266368126360356"}});
     },
     "vda",
     {"vda", std::nullopt, std::nullopt, "16266368126360356", DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0,
      2097152, 512, 1024.0f, 0, DISK_PART_DISK}},
    {"virtio: a control character in the serial cannot reach a terminal",
     [](SysfsFixture &f, Sources &) {
         // Each unprintable byte becomes one question mark, here the escape character and 0xff.
         // The harmless "[31m" stays as text, so the length does not change.
         f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2097152\n",
                {{"serial", "AB\x1b[31mCD\xff"}});
     },
     "vda",
     {"vda", std::nullopt, std::nullopt, "AB?[31mCD?", DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK}},
    {"loop device with a backing file",
     [](SysfsFixture &f, Sources &) { f.disk("virtual", "loop0", 7, 0, "2048\n", {{"loop/backing_file", "/img\n"}}); },
     "loop0",
     {"loop0", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0, 2048,
      512, 1.0f, 0, DISK_PART_DISK}},
    {"device mapper",
     [](SysfsFixture &f, Sources &) { f.disk("virtual", "dm-0", 253, 0, "2097152\n", {{"dm/name", "vg-root\n"}}); },
     "dm-0",
     {"dm-0", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK}},
    {"4Kn disk: size counts 512-byte units, sectors are 4096 bytes",
     [](SysfsFixture &f, Sources &) {
         // 8388608 units of 512 bytes are 4 GiB; divided by 4096 that makes 1048576 sectors and
         // 4096 MiB.
         sata(f, "WDC WD40EFRX-68N32N0", "WD-WCC7K0123456", 5400, "6.0 Gbps",
              {{"queue/logical_block_size", "4096\n"}, {"size", "8388608\n"}});
     },
     "sda",
     {"sda", "ATA", "WDC WD40EFRX-68N32N0", "WD-WCC7K0123456", DISK_TYPE_HDD, DISK_INTERFACE_SATA3,
      5400, 1048576, 4096, 4096.0f, 0, DISK_PART_DISK}},
    {"partitions counted, other children not; a partition takes its disk's identity",
     [](SysfsFixture &f, Sources &) {
         // `holders` and `vdaux` are directories below the disk that are no partitions, the second
         // despite its name. The question here is about vda2, which has no partitions itself; the
         // count on the disk is checked in PartitionCountOnTheWholeDisk.
         std::string dir = f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2097152\n",
                                  {{"serial", "S1"}, {"holders/.keep", ""}, {"vdaux/x", ""}});
         f.partition(dir, "vda1", 254, 1, 1, "2048\n");
         // 4096 units of 512 bytes are the 2.0f MiB expected. No udev entry names a partition
         // scheme, so the kind of partition stays unknown.
         f.partition(dir, "vda2", 254, 2, 2, "4096\n");
     },
     "vda2",
     {"vda2", std::nullopt, std::nullopt, "S1", DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0, 4096, 512, 2.0f,
      0, DISK_PART_UNKNOW}},
    {"virtio: the PCI vendor's name from the hardware database",
     [](SysfsFixture &f, Sources &u) {
         f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2097152\n", {{"serial", "S1"}});
         f.files("sys/devices/pci0000:00/0000:00:02.0",
                 {{"modalias", "pci:v00001AF4d00001042sv00001AF4sd00001042bc01sc80i00\n"}});
         // The pattern has to match the modalias of the PCI device above the virtio one. It adds
         // no entry for the disk itself, so the format stays unknown and not DISK_FMT_NONE.
         u.udev.add_hwdb("pci:v00001AF4*", "ID_VENDOR_FROM_DATABASE", "Red Hat, Inc.");
     },
     "vda",
     {"vda", "Red Hat, Inc.", std::nullopt, "S1", DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0, 2097152, 512,
      1024.0f, 0, DISK_PART_DISK}},
    {"udev: model with \\x20 escapes and padding; its answer for one field hides no other",
     [](SysfsFixture &f, Sources &u) {
         // The entry below has neither vendor nor serial, so these two have to come from here
         // although udev knows the device.
         f.disk("pci0000:00/0000:00:05.0/virtio2/host0/target0:0:0/0:0:0:0", "sda", 8, 0, "2097152\n",
                {{"device/vendor", "QEMU    \n"}, {"device/model", "QEMU HARDDISK   \n"},
                 {"device/vpd_pg80", zu::test::vpd_page(0x80, "drive-scsi0")}});
         // The encoded name wins over ID_MODEL, whose blanks are already lost to underscores.
         // Decoded it is "QEMU HARDDISK" with three blanks at the end, which are then trimmed.
         u.udev.add(makedev(8, 0), {{"ID_MODEL_ENC", "QEMU\\x20HARDDISK\\x20\\x20\\x20"},
                               {"ID_MODEL", "QEMU_HARDDISK"},
                               {"ID_FS_TYPE", "ext4"},
                               {"ID_FS_UUID", "0e2b6c1a-52a4-4a52-9d5e-3c3a6c1c2f10"}});
         // The first line mounts only the subtree /srv of the file system, the second its root.
         // The second has to be reported although it comes later, with \040 turned back into a
         // blank.
         u.mounts.set("22 1 8:0 /srv /mnt/bind rw - ext4 /dev/sda rw\n"
                       "23 1 8:0 / /data\\040disk rw - ext4 /dev/sda rw\n");
     },
     "sda",
     {"sda", "QEMU", "QEMU HARDDISK", "drive-scsi0", DISK_TYPE_NONE, DISK_INTERFACE_NONE, 0, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK, "0e2b6c1a-52a4-4a52-9d5e-3c3a6c1c2f10", true, "/data disk",
      DISK_FMT_EXT4}},
    {"SATA: udev's rotation rate and serial come before sysfs, vendor from the database",
     [](SysfsFixture &f, Sources &u) {
         sata(f, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y0123456", 7200, "1.5 Gbps");
         // The entry has no model, so that still comes from IDENTIFY, while 5400 and WD-UDEV
         // replace what sata() wrote.
         u.udev.add(makedev(8, 0), {{"ID_ATA_ROTATION_RATE_RPM", "5400"}, {"ID_SERIAL_SHORT", "WD-UDEV"},
                               {"ID_VENDOR_FROM_DATABASE", "Western Digital"}, {"ID_BUS", "ata"}});
     },
     "sda",
     {"sda", "Western Digital", "WDC WD10EZEX-08WN4A0", "WD-UDEV", DISK_TYPE_HDD, DISK_INTERFACE_SATA,
      5400, 2097152, 512, 1024.0f, 0, DISK_PART_DISK, std::nullopt, false, std::nullopt,
      DISK_FMT_NONE}}, // udev knows the disk and found no file system
    {"a partition's identity is its disk's udev entry, not its own",
     [](SysfsFixture &f, Sources &u) {
         // One entry, two uses: its ID_MODEL must be ignored because identity belongs to the disk,
         // but its ID_FS_TYPE describes this partition and has to be used.
         sda_partition(f, u, 1, "2048\n", {{"ID_MODEL", "OWN ENTRY"}, {"ID_FS_TYPE", "ext4"}});
         u.udev.add(makedev(8, 0), {{"ID_MODEL", "DISK ENTRY"}, {"ID_SERIAL_SHORT", "DISK-SERIAL"}});
     },
     "sda1",
     {"sda1", std::nullopt, "DISK ENTRY", "DISK-SERIAL", DISK_TYPE_HDD, DISK_INTERFACE_SATA, 0, 2048, 512,
      1.0f, 0, DISK_PART_UNKNOW, std::nullopt, false, std::nullopt, DISK_FMT_EXT4}},
    {"a disk whose place in sysfs tells no bus: udev's ID_BUS does (a USB stick, removable media)",
     [](SysfsFixture &f, Sources &u) {
         // The path ends at the PCI device, with no usb part to recognise.
         f.disk("pci0000:00/0000:00:14.0", "sdb", 8, 16, "2097152\n", {{"removable", "1\n"}});
         u.udev.add(makedev(8, 16), {{"ID_BUS", "usb"}});
     },
     "sdb",
     {"sdb", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_FLASH, DISK_INTERFACE_NONE, 0, 2097152,
      512, 1024.0f, 0, DISK_PART_DISK, std::nullopt, false, std::nullopt, DISK_FMT_NONE}},
    {"md member partition",
     [](SysfsFixture &f, Sources &u) {
         // Scheme and number alone would make this a primary partition, as in the next row; being
         // a RAID member has to come first. A member is not an empty partition either, so the
         // format is unknown and not DISK_FMT_NONE.
         std::string part = sda_partition(f, u, 1, "2048\n",
                                          {{"ID_PART_ENTRY_SCHEME", "dos"}, {"ID_PART_ENTRY_TYPE", "0x83"},
                                           {"ID_PART_ENTRY_NUMBER", "1"}, {"ID_FS_TYPE", "linux_raid_member"}});
         f.files(part, {{"holders/md0/.keep", ""}});
     },
     "sda1",
     {"sda1", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_HDD, DISK_INTERFACE_SATA, 0, 2048, 512,
      1.0f, 0, DISK_PART_RAID, std::nullopt, false, std::nullopt, DISK_FMT_UNKNOW}},
    {"MBR primary partition, mounted, vfat",
     [](SysfsFixture &f, Sources &u) {
         // "vfat" does not tell the FAT width; ID_FS_VERSION does.
         sda_partition(f, u, 1, "2048\n",
                       {{"ID_PART_ENTRY_SCHEME", "dos"}, {"ID_PART_ENTRY_TYPE", "0xc"},
                        {"ID_PART_ENTRY_NUMBER", "1"}, {"ID_FS_TYPE", "vfat"},
                        {"ID_FS_VERSION", "FAT32"}, {"ID_FS_UUID", "1234-ABCD"}});
         // The mount is matched to the partition by its device number, 8:1.
         u.mounts.set("30 1 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n");
     },
     "sda1",
     {"sda1", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_HDD, DISK_INTERFACE_SATA, 0, 2048, 512,
      1.0f, 0, DISK_PART_MASTER, "1234-ABCD", true, "/boot/efi", DISK_FMT_FAT32}},
    {"MBR extended partition",
     [](SysfsFixture &f, Sources &u) {
         // Type 0x5 marks the extended partition. Its 2 sectors are 1024 bytes, 1/1024 MiB or
         // 0.0009765625, which a float holds exactly.
         sda_partition(f, u, 2, "2\n",
                       {{"ID_PART_ENTRY_SCHEME", "dos"}, {"ID_PART_ENTRY_TYPE", "0x5"},
                        {"ID_PART_ENTRY_NUMBER", "2"}});
     },
     "sda2",
     {"sda2", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_HDD, DISK_INTERFACE_SATA, 0, 2, 512,
      0.0009765625f, 0, DISK_PART_EXT, std::nullopt, false, std::nullopt, DISK_FMT_NONE}},
    {"MBR logical partition",
     [](SysfsFixture &f, Sources &u) {
         // An MBR has four slots, so logical partitions are numbered from 5. The number decides
         // here, since type 0x83 is just as common on primary ones.
         sda_partition(f, u, 5, "2048\n",
                       {{"ID_PART_ENTRY_SCHEME", "dos"}, {"ID_PART_ENTRY_TYPE", "0x83"},
                        {"ID_PART_ENTRY_NUMBER", "5"}, {"ID_FS_TYPE", "ext2"}});
     },
     "sda5",
     {"sda5", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_HDD, DISK_INTERFACE_SATA, 0, 2048, 512,
      1.0f, 0, DISK_PART_LOGIC, std::nullopt, false, std::nullopt, DISK_FMT_EXT2}},
    {"GPT disk and partition",
     [](SysfsFixture &f, Sources &u) {
         // The disk is asked for, so its uuid is that of the partition table. The uuid and ext4 in
         // the entry of sda1 must not show up in the disk's record.
         std::string dir = f.disk(sata_disk, "sda", 8, 0, "2097152\n");
         f.partition(dir, "sda1", 8, 1, 1, "2048\n");
         u.udev.add(makedev(8, 0), {{"ID_PART_TABLE_TYPE", "gpt"},
                               {"ID_PART_TABLE_UUID", "8f1d3e2c-0b7a-4d39-9a1e-52b0c1f6e7a4"}});
         u.udev.add(makedev(8, 1), {{"ID_PART_ENTRY_SCHEME", "gpt"},
                               {"ID_PART_ENTRY_TYPE", "0fc63daf-8483-4772-8e79-3d69d8477de4"},
                               {"ID_PART_ENTRY_NUMBER", "1"}, {"ID_FS_TYPE", "ext4"},
                               {"ID_FS_UUID", "5b1f0c3e-1111-4a52-9d5e-3c3a6c1c2f10"}});
     },
     "sda",
     {"sda", std::nullopt, std::nullopt, std::nullopt, DISK_TYPE_HDD, DISK_INTERFACE_SATA, 0, 2097152,
      512, 1024.0f, 1, DISK_PART_DISK, "8f1d3e2c-0b7a-4d39-9a1e-52b0c1f6e7a4", false, std::nullopt,
      DISK_FMT_NONE}},

};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Kind &kind, std::ostream *out)
{
    *out << kind.label;
}

class DeviceKinds : public ::testing::TestWithParam<Kind> {};

// Fields are checked with EXPECT, so one run shows each field that differs; the ASSERTs guard what
// is dereferenced afterwards.
TEST_P(DeviceKinds, RecordMatchesFieldByField)
{
    const Kind &kind = GetParam();
    SysfsFixture fixture;
    Sources sources;
    // Has to come before make_record(), which reads what is put here.
    kind.build(fixture, sources);
    auto root = zu::fs::Dir::open(fixture.root());
    ASSERT_TRUE(root);
    auto record = zu::zudiskinfo::make_record(*root, kind.ask, sources.sources());
    ASSERT_TRUE(record) << kind.label;
    const Expected &e = kind.expected;
    EXPECT_EQ(record->name, e.name);
    // The optionals are compared as such: an absent value and an empty string are different
    // answers.
    EXPECT_EQ(record->vendor, e.vendor);
    EXPECT_EQ(record->model, e.model);
    EXPECT_EQ(record->serial, e.serial);
    EXPECT_EQ(record->disk_type, e.disk_type);
    EXPECT_EQ(record->inter_type, e.inter_type);
    EXPECT_EQ(record->rpm, e.rpm);
    EXPECT_EQ(record->sectors_num, e.sectors_num);
    EXPECT_EQ(record->sector_size, e.sector_size);
    EXPECT_EQ(record->total_size_MiB, e.total_size_MiB);
    EXPECT_EQ(record->partition_nums, e.partition_nums);
    EXPECT_EQ(record->part_type, e.part_type);
    EXPECT_EQ(record->uuid, e.uuid);
    EXPECT_EQ(record->mounted, e.mounted);
    EXPECT_EQ(record->mount_path, e.mount_path);
    EXPECT_EQ(record->format, e.format);
}

// The generated tests are numbered by their place in the table, so a row inserted in the middle
// renumbers those after it. Their suite is called Sysfs/DeviceKinds, which keeps it apart from the
// plain TEST below.
INSTANTIATE_TEST_SUITE_P(Sysfs, DeviceKinds, ::testing::ValuesIn(kinds));

// Ten children lie below the disk and two of them count, so a count taken from names or from the
// mere presence of `partition` would be too high.
TEST(DeviceKinds, PartitionCountOnTheWholeDisk)
{
    SysfsFixture f;
    std::string dir =
        f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2097152\n", {{"holders/.keep", ""}, {"vdaux/x", ""}});
    f.partition(dir, "vda1", 254, 1, 1, "2048\n");
    f.partition(dir, "vda2", 254, 2, 2, "4096\n");
    // Children whose `partition` is no partition number are not counted.
    f.partition(dir, "vda3", 254, 3, 0, "4096\n");
    unsigned minor = 4;
    // An empty file, no number, a negative number, and 2^32, which does not fit 32 bits and would
    // turn into 0 if cut down to them.
    for (const char *junk : {"", "x\n", "-1\n", "4294967296\n"}) {
        const std::string name = "vda" + std::to_string(minor);
        // A valid partition is made first and its `partition` file then replaced, so the bad
        // content is the one thing wrong with it.
        f.files(f.partition(dir, name, 254, minor, minor, "8\n"), {{"partition", junk}});
        ++minor;
    }
    // Here `partition` exists but is a directory, so it cannot be read as a file. This must leave
    // the child uncounted and not fail the whole record.
    f.tree().dir(dir + "/vdax/partition");
    auto root = zu::fs::Dir::open(f.root());
    Sources sources;
    auto record = zu::zudiskinfo::make_record(*root, "vda", sources.sources());
    ASSERT_TRUE(record) << std::strerror(record.error());
    EXPECT_EQ(record->partition_nums, 2u);
}

} // namespace
