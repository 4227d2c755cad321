// SPDX-License-Identifier: MIT
// A record is the facts of one attachment of media: a description taken
// while the kernel's diskseq (or the device number) moved is taken again,
// and a udev entry written for earlier media is not believed.

#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "fixture_sources.h"
#include "sysfs_fixture.h"

namespace {

using zu::disksources::Properties;
using zu::test::SysfsFixture;
using Sources = zu::test::FixtureSources;

const dev_t loop0 = makedev(7, 0);
const dev_t loop0p1 = makedev(259, 0);

// What a loop device shows with one of two images attached.
struct Image {
    const char *size;        // in 512-byte units
    const char *sector_size; // queue/logical_block_size
    const char *fs_type;
    const char *uuid;
    uint64_t sectors_num;
    zuv_disk_format format;
};
const Image ext4_image{"16384\n", "512\n", "ext4", "6e1f7f7e-3c3b-4a3e-9d6b-2f0a4c1d5e10", 16384, DISK_FMT_EXT4};
const Image ext2_image{"24576\n", "4096\n", "ext2", "0e7044cd-8891-4ea1-ad1c-58c2fd8a1d16", 3072, DISK_FMT_EXT2};

std::string by_diskseq(uint64_t diskseq)
{
    return "/dev/disk/by-diskseq/" + std::to_string(diskseq);
}

// loop0 at sys/devices/virtual/block/loop0, with `partition` a loop0p1 of it.
class Loop {
public:
    explicit Loop(bool partition = false)
    {
        dir_ = f_.disk("virtual", "loop0", 7, 0, ext4_image.size);
        if (partition)
            f_.partition(dir_, "loop0p1", 259, 0, 1, "2048\n");
        root_ = zu::fs::Dir::open(f_.root());
    }

    // `image` attached as the media numbered `diskseq` (none: the kernel
    // keeps no number), udev's entry written for it.
    void attach(const Image &image, std::optional<uint64_t> diskseq)
    {
        f_.files(dir_, {{"size", image.size}, {"queue/logical_block_size", image.sector_size}});
        if (diskseq)
            f_.files(dir_, {{"diskseq", std::to_string(*diskseq) + "\n"}});
        Properties entry{{"ID_FS_TYPE", image.fs_type}, {"ID_FS_UUID", image.uuid}};
        if (diskseq)
            entry.emplace("DEVLINKS", "/dev/disk/by-uuid/" + std::string(image.uuid) + " " + by_diskseq(*diskseq));
        sources_.udev.add(loop0, std::move(entry));
    }

    zu::fs::Result<zu::zudiskinfo::DiskRecord> make_record(const char *name)
    {
        return zu::zudiskinfo::make_record(*root_, name, sources_.sources());
    }

    // What the kernel does when it removes the device: its directory goes
    // with every attribute (kernfs answers ENOENT below a descriptor of it).
    void remove_device()
    {
        const std::string removed = dir_ + ".removed";
        if (::rename(f_.path(dir_).c_str(), f_.path(removed).c_str()) != 0)
            throw std::runtime_error("cannot remove " + dir_);
        for (const char *attribute : {"dev", "diskseq", "size", "partition"})
            ::unlink(f_.path(removed + "/" + attribute).c_str());
    }

    // The device removed and another of the same name added, at the same
    // path, with the number `dev`.
    void replace_device(const std::string &dev)
    {
        remove_device();
        f_.files(dir_, {{"dev", dev},
                        {"size", ext4_image.size},
                        {"diskseq", "5\n"},
                        {"queue/logical_block_size", ext4_image.sector_size}});
    }

    SysfsFixture &fixture() { return f_; }
    Sources &sources() { return sources_; }
    const std::string &dir() const { return dir_; }

private:
    SysfsFixture f_;
    std::string dir_;
    Sources sources_;
    zu::fs::Result<zu::fs::Dir> root_ = zu::fs::Error{EBADF};
};

void expect_record_of(const zu::fs::Result<zu::zudiskinfo::DiskRecord> &record, const Image &image)
{
    ASSERT_TRUE(record) << std::strerror(record.error());
    EXPECT_EQ(record->sectors_num, image.sectors_num);
    EXPECT_EQ(record->sector_size, std::stoul(image.sector_size));
    EXPECT_EQ(record->uuid, image.uuid);
    EXPECT_EQ(record->format, image.format);
}

struct TakeCase {
    const char *name;
    std::optional<uint64_t> diskseq; // of the first media; none: an older kernel
    // Run at each udev lookup of loop0, with how many came before: the
    // fixture changes there, between a take's first and last reads.
    std::function<void(Loop &, int lookups_before)> meanwhile;
    const Image *expected; // the record's media; nullptr: no record, or (error 0) one of mixed facts
    int error;
    int takes; // udev lookups: one a take
};

const TakeCase take_cases[] = {
    {"steady media: one take", 5, [](Loop &, int) {}, &ext4_image, 0, 1},
    {"new media during the take: taken again, the new media's record", 5,
     [](Loop &l, int before) {
         if (before == 0)
             l.attach(ext2_image, 6);
     },
     &ext2_image, 0, 2},
    {"new media during every take: kept changing after a bounded number of takes", 5,
     [](Loop &l, int before) { l.attach(before % 2 ? ext4_image : ext2_image, 6 + before); }, nullptr, zu::fs::kept_changing,
     zu::zudiskinfo::record_takes},
    {"another device under the name: taken again", 5,
     [](Loop &l, int before) {
         if (before > 0)
             return;
         l.replace_device("7:8\n");
         l.sources().udev.add(makedev(7, 8), {{"ID_FS_TYPE", ext4_image.fs_type}, {"ID_FS_UUID", ext4_image.uuid}});
     },
     &ext4_image, 0, 2},
    {"device gone during the take: taken again, and gone", 5, [](Loop &l, int) { l.remove_device(); }, nullptr, ENOENT, 1},
    // Nothing tells the change: the facts are mixed, as they are on such kernels.
    {"a kernel without diskseq: one take, as ever", std::nullopt,
     [](Loop &l, int before) { l.attach(before % 2 ? ext4_image : ext2_image, std::nullopt); }, nullptr, 0, 1},
};

TEST(DiskSequence, TakenAgainWhileTheMediaChange)
{
    for (const TakeCase &c : take_cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        loop.attach(ext4_image, c.diskseq);
        int lookups = 0;
        loop.sources().udev.on_entry([&](dev_t) { c.meanwhile(loop, lookups++); });
        auto record = loop.make_record("loop0");
        EXPECT_EQ(lookups, c.takes);
        if (c.expected)
            expect_record_of(record, *c.expected);
        else
            EXPECT_EQ(record.error(), c.error);
    }
}

// A partition's media are its disk's: its record is taken again when the
// disk's number moves, and its own entry is checked against that number.
TEST(DiskSequence, PartitionFollowsItsDisk)
{
    Loop loop(true);
    loop.attach(ext4_image, 5);
    int takes = 0;
    loop.sources().udev.on_entry([&](dev_t devnum) {
        if (devnum == loop0p1 && takes++ == 0)
            loop.fixture().files(loop.dir(), {{"diskseq", "6\n"}});
    });
    auto record = loop.make_record("loop0p1");
    EXPECT_TRUE(record) << std::strerror(record.error());
    EXPECT_EQ(takes, 2);
}

// A table read again removes and adds partitions while the disk keeps its
// media: a partition's own directory tells that it went.
TEST(DiskSequence, APartitionReaddedMeanwhileIsTakenAgain)
{
    Loop loop(true);
    loop.attach(ext4_image, 5);
    int takes = 0;
    loop.sources().udev.on_entry([&](dev_t devnum) {
        if (devnum != loop0p1 || takes++ > 0)
            return;
        const std::string partition = loop.dir() + "/loop0p1";
        auto &f = loop.fixture();
        if (::rename(f.path(partition).c_str(), f.path(partition + ".removed").c_str()) != 0)
            throw std::runtime_error("cannot remove " + partition);
        ::unlink(f.path(partition + ".removed/dev").c_str());
        f.files(partition, {{"dev", "259:0\n"}, {"size", "2048\n"}, {"partition", "1\n"}});
    });
    auto record = loop.make_record("loop0p1");
    EXPECT_TRUE(record) << std::strerror(record.error());
    EXPECT_EQ(takes, 2);
}

// Which entries are believed: the record otherwise is made as if there were
// none, the probe asked where it may.
struct EntryCase {
    const char *name;
    const char *ask;
    std::function<void(Loop &)> build; // loop0 holds the ext4 image, diskseq 6
    std::optional<std::string> uuid;
    zuv_disk_format format;
    bool probed;
    std::optional<std::string> model{};
};

const zu::disksources::Signatures ext2_probed{"ext2", "1.0", ext2_image.uuid, {}, {}, {}, {}};

const EntryCase entry_cases[] = {
    {"an entry of the current media is believed", "loop0", [](Loop &) {}, ext4_image.uuid, DISK_FMT_EXT4, false},
    {"an entry of earlier media is not: the device is probed", "loop0",
     [](Loop &l) {
         l.sources().udev.add(
             loop0,
             {{"ID_FS_TYPE", "ext4"}, {"ID_FS_UUID", ext4_image.uuid}, {"ID_MODEL", "old"}, {"DEVLINKS", by_diskseq(5)}});
     },
     ext2_image.uuid, DISK_FMT_EXT2, true},
    {"an entry without a by-diskseq link is believed", "loop0",
     [](Loop &l) {
         l.sources().udev.add(loop0, {{"ID_FS_TYPE", "ext4"}, {"ID_FS_UUID", ext4_image.uuid}});
     },
     ext4_image.uuid, DISK_FMT_EXT4, false},
    {"without diskseq any entry is believed", "loop0",
     [](Loop &l) {
         ::unlink(l.fixture().path(l.dir() + "/diskseq").c_str());
         l.sources().udev.add(loop0, {{"ID_FS_TYPE", "ext4"}, {"ID_FS_UUID", ext4_image.uuid}, {"DEVLINKS", by_diskseq(5)}});
     },
     ext4_image.uuid, DISK_FMT_EXT4, false},
    {"a partition's entry of its disk's earlier media is not believed", "loop0p1",
     [](Loop &l) {
         l.sources().udev.add(
             loop0p1, {{"ID_FS_TYPE", "ext4"}, {"ID_FS_UUID", ext4_image.uuid}, {"DEVLINKS", by_diskseq(5) + "-part1"}});
     },
     ext2_image.uuid, DISK_FMT_EXT2, true},
    {"a partition's entry of the current media is", "loop0p1",
     [](Loop &l) {
         l.sources().udev.add(
             loop0p1, {{"ID_FS_TYPE", "ext4"}, {"ID_FS_UUID", ext4_image.uuid}, {"DEVLINKS", by_diskseq(6) + "-part1"}});
     },
     ext4_image.uuid, DISK_FMT_EXT4, false},
    {"a partition takes no identity from its disk's stale entry", "loop0p1",
     [](Loop &l) {
         l.sources().udev.add(loop0, {{"ID_MODEL", "old"}, {"DEVLINKS", by_diskseq(5)}});
         l.sources().udev.add(loop0p1, {{"ID_FS_TYPE", "ext4"}, {"ID_FS_UUID", ext4_image.uuid}});
     },
     ext4_image.uuid, DISK_FMT_EXT4, false},
    {"a partition takes its identity from its disk's current entry", "loop0p1",
     [](Loop &l) {
         l.sources().udev.add(loop0, {{"ID_MODEL", "now"}, {"DEVLINKS", by_diskseq(6)}});
         l.sources().udev.add(loop0p1, {{"ID_FS_TYPE", "ext4"}, {"ID_FS_UUID", ext4_image.uuid}});
     },
     ext4_image.uuid, DISK_FMT_EXT4, false, "now"},
    // Detached: size 0, whatever udev last wrote.
    {"a device of size 0 holds nothing, whatever its current entry says", "loop0",
     [](Loop &l) {
         l.fixture().files(l.dir(), {{"size", "0\n"}});
     },
     std::nullopt, DISK_FMT_NONE, false},
};

TEST(DiskSequence, EntryBelievedOnlyForTheCurrentMedia)
{
    for (const EntryCase &c : entry_cases) {
        SCOPED_TRACE(c.name);
        Loop loop(true);
        loop.attach(ext4_image, 6);
        loop.sources().signatures.add("dev/loop0", ext2_probed).add("dev/loop0p1", ext2_probed);
        c.build(loop);
        auto record = loop.make_record(c.ask);
        ASSERT_TRUE(record) << std::strerror(record.error());
        EXPECT_EQ(record->uuid, c.uuid);
        EXPECT_EQ(record->format, c.format);
        EXPECT_EQ(!loop.sources().signatures.asked().empty(), c.probed);
        EXPECT_EQ(record->model, c.model);
    }
}

} // namespace
