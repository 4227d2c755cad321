// SPDX-License-Identifier: MIT
// sysfs files that are empty, huge, binary, FIFOs or gone: a record with the
// field unknown, or, for a fact a record cannot do without, no record; never
// a hang or a crash.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "fixture_sources.h"
#include "sysfs_fixture.h"
#include "zudiskinfo/disk_list.h"

namespace {

using zu::test::SysfsFixture;

// Device directory of the test disk. Its ata1 component has to match the longer paths below, where
// a test puts link and device files under the same port.
const std::string scsi = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";

// For tests that spoil sysfs alone: the other sources are fresh fixtures with nothing set, so a
// missing record comes from the tree in f.
zu::fs::Result<zu::zudiskinfo::DiskRecord> make_record(SysfsFixture &f, std::string_view name)
{
    zu::test::FixtureSources sources;
    auto root = zu::fs::Dir::open(f.root());
    return zu::zudiskinfo::make_record(*root, name, sources.sources());
}

// Covers no digits, letters, a sign, a second number after a space, and a number too big for 64
// bits. The last one, 2^64 - 1, does fit 64 bits, but sysfs counts 512-byte units, so the size in
// bytes would overflow.
TEST(BadInput, GarbageSizeGivesNoRecord)
{
    for (const char *size : {"", "abc\n", "-1\n", "12 34\n", "99999999999999999999999\n", "18446744073709551615\n"}) {
        SysfsFixture f;
        f.disk(scsi, "sda", 8, 0, size, {{"device/model", "M\n"}});
        zu::test::FixtureSources sources;
        auto root = zu::fs::Dir::open(f.root());
        EXPECT_EQ(zu::zudiskinfo::make_record(*root, "sda", sources.sources()).error(), EIO) << size;
    }
}

// A device going away while it is read, or a fact the record cannot do
// without that cannot be read: no record, and why.
struct MissingFactCase {
    const char *name;
    // The name whose record is requested. It may differ from what is spoiled: one case asks for
    // sda1 after its disk sda lost the block size.
    const char *ask;
    // Runs once the disk and its partition are complete, so each case spoils one thing in a tree
    // that is otherwise good. The two strings are the directories as the fixture returned them.
    std::function<void(SysfsFixture &, const std::string &disk, const std::string &part, zu::test::FixtureSources &)> change;
    int error; // 0: a record
};

// The expected errors keep causes apart: ENOENT for a file that is gone, EIO for one that reads
// but makes no sense, EISDIR or EMFILE for a failure passed on from the read or the source. ENOENT
// from the mount table is the exception and still gives a record.
const MissingFactCase missing_fact_cases[] = {
    {"partition without size", "sda1",
     [](SysfsFixture &f, auto &, auto &part, auto &) { ::unlink(f.path(part + "/size").c_str()); }, ENOENT},
    // A partition directory that lost its marker is one being removed, not
    // a whole disk.
    {"partition without partition", "sda1",
     [](SysfsFixture &f, auto &, auto &part, auto &) { ::unlink(f.path(part + "/partition").c_str()); }, ENOENT},
    // The kernel numbers partitions from 1.
    {"partition numbered 0", "sda1",
     [](SysfsFixture &f, auto &, auto &part, auto &) {
         f.files(part, {{"partition", "0\n"}});
     },
     EIO},
    {"partition without dev", "sda1",
     [](SysfsFixture &f, auto &, auto &part, auto &) { ::unlink(f.path(part + "/dev").c_str()); }, ENOENT},
    {"partition of a disk without a block size", "sda1",
     [](SysfsFixture &f, auto &disk, auto &, auto &) { ::unlink(f.path(disk + "/queue/logical_block_size").c_str()); },
     ENOENT},
    {"disk without size", "sda",
     [](SysfsFixture &f, auto &disk, auto &, auto &) { ::unlink(f.path(disk + "/size").c_str()); }, ENOENT},
    {"junk block size", "sda",
     [](SysfsFixture &f, auto &disk, auto &, auto &) {
         // The length is passed because the first byte is NUL: built from the literal alone, the
         // string would be empty and the case would test an empty file instead of a binary one.
         f.files(disk, {{"queue/logical_block_size", std::string("\x00\x10\x00\x00", 4)}});
     },
     EIO},
    {"block size not a power of two", "sda",
     [](SysfsFixture &f, auto &disk, auto &, auto &) {
         // 520 is a well-formed number, so parsing accepts it and the power-of-two rule has to
         // turn it down.
         f.files(disk, {{"queue/logical_block_size", "520\n"}});
     },
     EIO},
    {"size a directory", "sda1",
     [](SysfsFixture &f, auto &, auto &part, auto &) {
         ::unlink(f.path(part + "/size").c_str());
         // A directory can be opened for reading like a file, and only the read fails, so the
         // error comes at a later step than for a missing file.
         f.tree().dir(part + "/size");
     },
     EISDIR},
    {"mount table that cannot be read for want of descriptors", "sda1",
     [](SysfsFixture &, auto &, auto &, zu::test::FixtureSources &s) { s.mounts.fail_with(EMFILE); }, EMFILE},
    {"no mount table at all is no mounts", "sda1",
     [](SysfsFixture &, auto &, auto &, zu::test::FixtureSources &s) { s.mounts.fail_with(ENOENT); }, 0},
};

TEST(BadInput, MissingFactGivesNoRecord)
{
    for (const MissingFactCase &c : missing_fact_cases) {
        SCOPED_TRACE(c.name);
        SysfsFixture f;
        const std::string disk = f.disk(scsi, "sda", 8, 0, "2048\n");
        const std::string part = f.partition(disk, "sda1", 8, 1, 1, "1024\n");
        zu::test::FixtureSources sources;
        // Must come before make_record, and the fixture and sources are built anew in each round,
        // so no case sees the damage of another.
        c.change(f, disk, part, sources);
        auto root = zu::fs::Dir::open(f.root());
        auto record = zu::zudiskinfo::make_record(*root, c.ask, sources.sources());
        // A record that was made reports error 0, which lets the case that expects success share
        // this comparison.
        EXPECT_EQ(record.error(), c.error) << std::strerror(record.error());
    }
}

// The kernel's own mount table, when it is a directory: its read fails, and
// that is no "no mounts".
TEST(BadInput, MountTableThatIsADirectoryGivesNoRecord)
{
    SysfsFixture f;
    f.disk(scsi, "sda", 8, 0, "2048\n");
    f.tree().dir("proc/thread-self/mountinfo");
    auto root = zu::fs::Dir::open(f.root());
    zu::test::FixtureUdevDatabase udev;
    zu::test::FixtureSignatureProbe signatures;
    // The library's own mount table over the fixture root, since a fixture table would never touch
    // the directory made above. The other two sources stay fixtures, so the mount table is the one
    // source that can fail here.
    auto mounts = zu::test::make_library_mount_table(*root);
    EXPECT_EQ(zu::zudiskinfo::make_record(*root, "sda", {udev, signatures, *mounts}).error(), EISDIR);
}

// Counterpart of the cases above: these attributes are optional, so whatever they hold the record
// is made, and each bad one is unknown or cut to a bounded length.
TEST(BadInput, EmptyHugeBinaryAndFifoAttributes)
{
    SysfsFixture f;
    std::string dir = f.disk(scsi, "sda", 8, 0, "2048\n",
                             {{"device/vendor", ""},
                              {"device/model", std::string(1 << 20, 'M')},
                              {"device/vpd_pg80", std::string("\0\x80\xff\xff\x01\x02", 6)}});
    f.tree().file(dir + "/device/vpd_pgb1", std::string(1 << 20, '\xff'));
    ::unlink(f.path(dir + "/queue/rotational").c_str());
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever
    // and hang the test. The name is unlinked first because a FIFO cannot be made over an existing
    // file.
    f.tree().fifo(dir + "/queue/rotational");
    f.files("sys/devices/pci0000:00/0000:00:1f.2/ata1/link1/dev1.0/ata_device/dev1.0", {{"id", std::string(4096, '\x01')}});
    f.tree().fifo("sys/devices/pci0000:00/0000:00:1f.2/ata1/link1/ata_link/link1/sata_spd");

    auto record = make_record(f, "sda");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->vendor, std::nullopt);
    ASSERT_TRUE(record->model);
    // The file holds 1,048,576 bytes; an overlong model is cut, not dropped.
    EXPECT_LE(record->model->size(), 128u);
    EXPECT_EQ(record->serial, std::nullopt); // the page claims more than it holds
    EXPECT_EQ(record->sectors_num, 2048u);
    EXPECT_EQ(record->disk_type, DISK_TYPE_NONE); // no rate, rotational unreadable
    EXPECT_EQ(record->inter_type, DISK_INTERFACE_SATA);
}

// Two stages of a removal: first the attributes vanish after the disk was listed, then, in a
// second tree, the class link is gone while the device directory remains.
TEST(BadInput, DeviceGoneBetweenListAndDetails)
{
    SysfsFixture f;
    std::string dir = f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2048\n");
    auto root = zu::fs::Dir::open(f.root());
    // Listed while the disk is whole, so the name used below is one the library itself gave out.
    auto disks = zu::zudiskinfo::list_disks(*root);
    ASSERT_TRUE(disks);
    ASSERT_EQ(disks->size(), 1u);
    // The kernel removes the directory; the links dangle.
    ::unlink(f.path(dir + "/dev").c_str());
    ::unlink(f.path(dir + "/size").c_str());
    zu::test::FixtureSources sources;
    EXPECT_FALSE(zu::zudiskinfo::make_record(*root, (*disks)[0], sources.sources()));

    SysfsFixture g;
    g.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2048\n");
    ::unlink(g.path("sys/class/block/vda").c_str());
    EXPECT_FALSE(make_record(g, "vda"));
}

// The file should read major:minor, as in 254:0. Here the minor is missing, so no device number
// can be had from it.
TEST(BadInput, GarbledDevNumberIsNotABlockDevice)
{
    SysfsFixture f;
    f.disk("pci0000:00/0000:00:02.0/virtio1", "vda", 254, 0, "2048\n", {{"dev", "254\n"}});
    EXPECT_FALSE(make_record(f, "vda"));
}

} // namespace
