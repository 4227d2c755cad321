// SPDX-License-Identifier: MIT
// sysfs files that are empty, huge, binary, FIFOs or gone: a record with the
// field unknown, or no record, never a hang or a crash.

#include <gtest/gtest.h>

#include "sysfs_fixture.h"
#include "fixture_sources.h"
#include "disk_list.h"

namespace {

using zu::test::SysfsFixture;

// Shares its path up to ata1 with the link1 files that EmptyHugeBinaryAndFifoAttributes adds,
// which is what puts those files on the same port as this disk.
const std::string scsi = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";

// Opens the fixture root and fresh sources on each call, so nothing carries over between calls. A
// test that must keep one root open while the tree changes calls zu::diskinfo::describe itself.
std::optional<zu::diskinfo::DiskRecord> describe(SysfsFixture &f, std::string_view name)
{
    zu::test::FixtureSources sources;
    auto root = zu::fs::Dir::open(f.root());
    return zu::diskinfo::describe(*root, name, sources.sources());
}

TEST(BadInput, GarbageSizeStillGivesARecord)
{
    // A leading number is not enough: "12 34" must not be read as 12. The long run of nines does
    // not fit in 64 bits, while 18446744073709551615 is 2^64 - 1, which does fit and must still
    // give 0 sectors.
    for (const char *size : {"", "abc\n", "-1\n", "12 34\n", "99999999999999999999999\n",
                             "18446744073709551615\n"}) {
        SysfsFixture f;
        f.disk(scsi, "sda", 8, 0, size, {{"device/model", "M\n"}});
        auto record = describe(f, "sda");
        ASSERT_TRUE(record) << size;
        EXPECT_EQ(record->sectors_num, 0u) << size;
        EXPECT_EQ(record->total_size_MiB, 0.0f) << size;
        // The bad size may cost only the size fields; the rest of the record stays.
        EXPECT_EQ(record->model, "M");
    }
}

TEST(BadInput, EmptyHugeBinaryAndFifoAttributes)
{
    SysfsFixture f;
    // Here vpd_pg80 has a length field of 0xffff with only two bytes behind it, and
    // logical_block_size holds raw bytes instead of decimal text.
    std::string dir = f.disk(scsi, "sda", 8, 0, "2048\n",
                             {{"device/vendor", ""},
                              {"device/model", std::string(1 << 20, 'M')},
                              {"device/vpd_pg80", std::string("\0\x80\xff\xff\x01\x02", 6)},
                              {"queue/logical_block_size", std::string("\x00\x10\x00\x00", 4)}});
    f.tree().file(dir + "/device/vpd_pgb1", std::string(1 << 20, '\xff'));
    ::unlink(f.path(dir + "/queue/rotational").c_str());
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test. The
    // old name has to be unlinked first because a FIFO cannot be made over an existing file.
    f.tree().fifo(dir + "/queue/rotational");
    f.files("sys/devices/pci0000:00/0000:00:1f.2/ata1/link1/dev1.0/ata_device/dev1.0",
            {{"id", std::string(4096, '\x01')}});
    f.tree().fifo("sys/devices/pci0000:00/0000:00:1f.2/ata1/link1/ata_link/link1/sata_spd");

    auto record = describe(f, "sda");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->vendor, std::nullopt);
    ASSERT_TRUE(record->model);
    EXPECT_LE(record->model->size(), 128u);
    EXPECT_EQ(record->serial, std::nullopt); // the page claims more than it holds
    EXPECT_EQ(record->sector_size, 512u);   // junk block size: the kernel's unit
    EXPECT_EQ(record->sectors_num, 2048u);
    EXPECT_EQ(record->disk_type, DISK_TYPE_NONE); // no rate, rotational unreadable
    // The interface is still found although the IDENTIFY data is junk and sata_spd is a FIFO.
    EXPECT_EQ(record->inter_type, DISK_INTERFACE_SATA);
}

TEST(BadInput, DeviceGoneBetweenListAndDetails)
{
    SysfsFixture f;
    std::string dir = f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2048\n");
    // One open root serves both the listing and the later describe call, so the disk disappears
    // between two steps of the same session.
    auto root = zu::fs::Dir::open(f.root());
    auto disks = zu::diskinfo::list_disks(*root);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 1u);
    // The kernel removes the directory; the links dangle.
    ::unlink(f.path(dir + "/dev").c_str());
    ::unlink(f.path(dir + "/size").c_str());
    zu::test::FixtureSources sources;
    EXPECT_FALSE(zu::diskinfo::describe(*root, (*disks)[0], sources.sources()));

    // The opposite case: the device directory is whole, but the class entry that leads from the
    // name to it is gone.
    SysfsFixture g;
    g.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2048\n");
    ::unlink(g.path("sys/class/block/vda").c_str());
    EXPECT_FALSE(describe(g, "vda"));
}

TEST(BadInput, GarbledDevNumberIsNotABlockDevice)
{
    SysfsFixture f;
    // The major number alone, without ":minor", must not be completed with a guess such as 254:0.
    f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2048\n", {{"dev", "254\n"}});
    EXPECT_FALSE(describe(f, "vda"));
}

} // namespace
