// SPDX-License-Identifier: MIT
// The debug trace of a record: the line of a field names the source the
// rules took it from, or the gatherer's reason it is unknown; names and
// values are written printable; a record without a take says why.

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixture_sources.h"
#include "sysfs_fixture.h"
#include "trace_lines.h"
#include "zu/fs/result.h"
#include "zudiskinfo/make_record.h"
#include "zudiskinfo/record_trace.h"

namespace {

using zu::zudiskinfo::DeviceFacts;
using zu::zudiskinfo::EntryFound;
using zu::zudiskinfo::MediaRead;
using zu::zudiskinfo::MountFacts;
using zu::zudiskinfo::RecordTrace;
using zu::zudiskinfo::Signatures;

// A partition of a whole disk of a size, on no bus, known to nothing: each
// case adds what it is about.
DeviceFacts partition()
{
    DeviceFacts facts;
    facts.name = "sdb1";
    facts.devnum = makedev(8, 17);
    facts.is_partition = true;
    facts.size_units = 2048;
    // With no udev entry set and the probe missed, nothing has told the media, so a field such as
    // format is unknown until a case adds a source for it.
    facts.media = MediaRead::probe_missed;
    return facts;
}

// The record is worked out from the same facts the trace gets, so a line can be checked against
// both the value and its source.
std::vector<std::string> trace_of(const DeviceFacts &facts)
{
    return zu::test::trace_lines([&](const RecordTrace &trace) { trace.record(facts, zu::zudiskinfo::record_of(facts)); });
}

// The line of `field`, or "" when there is none.
std::string line_of(const std::vector<std::string> &lines, const std::string &field)
{
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string &line) {
        // The ": " before the name and the "=" after it keep one field from matching inside
        // another: a search for "type" does not stop at "part_type=".
        return line.find(": " + field + "=") != std::string::npos;
    });
    return found == lines.end() ? "" : *found;
}

TEST(RecordTrace, EachFieldNamesItsSourceOrWhyItIsUnknown)
{
    const struct {
        const char *what;
        // Edits a fresh partition(), so a case lists only what differs from it.
        std::function<void(DeviceFacts &)> facts;
        const char *field;
        std::string line; // after "zudiskinfo: sdb1: "
    } cases[] = {
        {"an optical drive without a udev entry, never probed",
         [](DeviceFacts &f) {
             // An optical drive is a whole device with a number of its own, so the number and the
             // partition flag of the base facts are both replaced.
             f.devnum = makedev(11, 0);
             f.is_partition = false;
             f.media = MediaRead::not_probed_optical;
         },
         "format", "format=unknown unknown: no udev entry, and an optical drive is never probed"},
        {"a floppy drive", [](DeviceFacts &f) { f.media = MediaRead::not_probed_floppy; }, "part_type",
         "part_type=unknown unknown: no udev entry, and a floppy drive is never probed"},
        {"an entry of earlier media, and a probe that told nothing",
         [](DeviceFacts &f) { f.entry = EntryFound::other_media; }, "uuid",
         "uuid=(null) unknown: its udev entry is left from earlier media, and the probe of its node told nothing "
         "for sure"},
        {"a file system from the udev entry",
         [](DeviceFacts &f) {
             // The media value says who read the signatures. The same kind of Signatures is
             // credited to udev here and to libblkid in the next case, where media is probed.
             f.media = MediaRead::udev_entry;
             f.signatures = Signatures{"ext4", "1.0", "u-1", std::nullopt, "gpt", "0fc63daf", "1"};
         },
         "format", "format=ext4 from udev ID_FS_TYPE"},
        {"a file system libblkid read",
         [](DeviceFacts &f) {
             f.media = MediaRead::probed;
             // In a dos partition table numbers 1 to 4 are the primary slots and logical
             // partitions start at 5, so number 5 gives "logic". All three properties that decide
             // it are named in the line.
             f.signatures = Signatures{"vfat", "FAT32", "AB-CD", std::nullopt, "dos", "0xc", "5"};
         },
         "part_type", "part_type=logic from libblkid PART_ENTRY_SCHEME, PART_ENTRY_TYPE, PART_ENTRY_NUMBER"},
        {"signatures naming no file system",
         [](DeviceFacts &f) {
             // Empty signatures after a probe that worked are an answer: the format is "none". Had
             // the probe missed, it would be "unknown".
             f.media = MediaRead::probed;
             f.signatures = Signatures{};
         },
         "format", "format=none from libblkid, which names no TYPE"},
        {"the type the kernel mounted it with, nothing having read it",
         [](DeviceFacts &f) {
             // media is still probe_missed, so the mount table is the only source of a type. The
             // record's format is ntfs, while the reason keeps the kernel's own word, ntfs3.
             f.mounts.push_back(MountFacts{f.devnum, "/", "/win", "ntfs3", {}});
         },
         "format", "format=ntfs from the mount table: the type the kernel mounted it with (8:17 / type ntfs3)"},
        {"a sub-tree mounted",
         [](DeviceFacts &f) {
             // The only mount shows /home of the file system, not its root, and it still counts as
             // the place the device is mounted at.
             f.mounts.push_back(MountFacts{f.devnum, "/home", "/h", "xfs", {}});
         },
         "mount_path", "mount_path=/h from the mount table: a mount of its number (8:17 /home type xfs)"},
        {"no mount table", [](DeviceFacts &f) { f.no_mount_table = true; }, "mounted",
         "mounted=0 from the mount table's absence (no /proc/thread-self/mountinfo)"},
        {"held by md", [](DeviceFacts &f) { f.md_member = true; }, "part_type",
         "part_type=raid from sysfs holders: an md array holds it"},
        {"a partition's identity, its disk without an entry",
         [](DeviceFacts &f) { f.where.bus = zu::zudiskinfo::Bus::Virtio; }, "model",
         "model=(null) unknown: its disk has no udev entry, and sysfs gives none on its bus (virtio)"},
        {"an entry that names no serial, sysfs's answer",
         [](DeviceFacts &f) {
             // A current entry without a serial does not end the search: the value from sysfs is
             // taken, and the line names the file it came from.
             f.disk_entry = EntryFound::current;
             f.sysfs.serial = "S1";
             // The source travels beside the value, because the text "S1" alone could not tell the
             // trace where it was read.
             f.sysfs.serial_from = zu::zudiskinfo::Source::vpd_serial;
         },
         "serial", "serial=S1 from sysfs device/vpd_pg80"},
        {"the bus as udev names it", [](DeviceFacts &f) { f.udev.bus = zu::zudiskinfo::Bus::Nvme; }, "disk_type",
         "disk_type=ssd from the bus, NVMe (udev ID_BUS)"},
        {"a USB disk whose removable flag could not be read",
         [](DeviceFacts &f) {
             f.where.bus = zu::zudiskinfo::Bus::Usb;
             // A flag that could not be read is not the same as a flag of 0: the type stays none,
             // and the line gives the failed read as the reason.
             f.removable.unreadable = true;
         },
         "disk_type", "disk_type=none unknown: sysfs removable of a USB disk could not be read"},
        {"no rotation rate", [](DeviceFacts &) {}, "rpm", "rpm=0 unknown: no source gave a rotation rate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that no edit carries over into the next one.
        DeviceFacts facts = partition();
        c.facts(facts);
        const auto lines = trace_of(facts);
        // The whole line is compared, prefix included. A missing field gives "" from line_of and
        // fails here too.
        EXPECT_EQ(line_of(lines, c.field), "zudiskinfo: " + facts.name + ": " + c.line);
    }
}

// What the gatherer saw, end to end: an optical drive is never probed, an
// entry of earlier media is not believed, its device probed, and a probe
// that cannot tell says why.
TEST(RecordTrace, TheGatherersReasonsReachTheTrace)
{
    zu::test::SysfsFixture f;
    zu::test::FixtureSources sources;
    // SCSI device type 5 is a CD or DVD drive, which makes sr0 the drive that is never probed.
    f.disk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "sr0", 11, 0, "2048\n", {{"device/type", "5\n"}});
    f.disk("pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0", "sdb", 8, 16, "2048\n", {{"diskseq", "6\n"}});
    // The entry's link says disk sequence 5 while sysfs says 6, so the entry describes earlier
    // media. Its ext4 must not show up in the record.
    sources.udev.add(makedev(8, 16), {{"ID_FS_TYPE", "ext4"}, {"DEVLINKS", "/dev/disk/by-diskseq/5"}});
    f.disk("pci0000:00/0000:00:1f.2/ata4/host3/target3:0:0/3:0:0:0", "sdc", 8, 32, "2048\n");
    // The errno given here must come out by name, as EACCES, at the end of the line for sdc.
    sources.signatures.miss("dev/sdc", zu::disksources::ProbeMiss::not_opened, EACCES);
    f.disk("pci0000:00/0000:00:1f.2/ata5/host4/target4:0:0/4:0:0:0", "sdd", 8, 48, "2048\n");
    sources.signatures.miss("dev/sdd", zu::disksources::ProbeMiss::outlived_wait);
    auto root = zu::fs::Dir::open(f.root());
    ASSERT_TRUE(root);
    const struct {
        const char *name;
        std::string format;
    } cases[] = {
        {"sr0", "format=unknown unknown: no udev entry, and an optical drive is never probed"},
        {"sdb", "format=unknown unknown: its udev entry is left from earlier media, and the probe of its node told "
                "nothing for sure"},
        {"sdc", "format=unknown unknown: no udev entry, and its node could not be opened (EACCES)"},
        {"sdd", "format=unknown unknown: no udev entry, and its read outlived the time a call waits for the device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = zu::test::trace_lines([&](const RecordTrace &trace) {
            // A probe that cannot tell does not fail the call: a record is still made, with the
            // format unknown.
            EXPECT_TRUE(zu::zudiskinfo::make_record(*root, c.name, sources.sources(), &trace));
        });
        EXPECT_EQ(line_of(lines, "format"), std::string("zudiskinfo: ") + c.name + ": " + c.format);
    }
}

// The name, a mount path and device strings may hold any byte: each that is
// no printable ASCII, and the backslash, is written \xHH, on a line that
// stays whole however long.
TEST(RecordTrace, BytesOfNamesAndValuesAreWrittenPrintable)
{
    DeviceFacts facts = partition();
    // The name holds a terminal escape sequence that clears the screen; written raw, it would act
    // on the terminal of whoever reads the trace.
    facts.name = "md\x1b[2J";
    const std::string long_dir(3000, 'd');
    // The path holds a newline, an escape, a backslash and a two-byte UTF-8 character, followed by
    // 3,000 plain letters that would show any cut at a fixed buffer size.
    facts.mounts.push_back(MountFacts{facts.devnum, "/", "/mnt/a\nb\x1b\\\xc3\xa9" + long_dir, "ext4", {}});
    const auto lines = trace_of(facts);
    // Checked first, since the loop below would pass on an empty list. A field added to or dropped
    // from the trace changes this number.
    ASSERT_EQ(lines.size(), 16u);
    for (const std::string &line : lines) {
        EXPECT_EQ(line.rfind("zudiskinfo: md\\x1b[2J: ", 0), 0u) << line;
        // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
        // (they are above 0x7e).
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) << line;
    }
    // Traced through: the newline becomes \x0a, the escape \x1b, the backslash \x5c, and the UTF-8
    // character its two bytes, \xc3 and \xa9.
    EXPECT_EQ(line_of(lines, "mount_path"), "zudiskinfo: md\\x1b[2J: mount_path=/mnt/a\\x0ab\\x1b\\x5c\\xc3\\xa9" +
                                                long_dir +
                                                " from the mount table: a mount of its number (8:17 / type ext4)");
}

TEST(RecordTrace, ARecordTakenAgainAndNoRecordSayWhy)
{
    const auto lines = zu::test::trace_lines([](const RecordTrace &trace) {
        trace.taken_again("sdc", 2, 4);
        // The name a caller asked for is escaped as well, and an ordinary errno is written as its
        // message followed by its symbol.
        trace.no_record("/dev/disk/by-id/x\ny", ENOENT);
        // kept_changing gets a sentence of its own in place of a system error message, which would
        // not tell what kept changing.
        trace.no_record("sdc", zu::fs::kept_changing);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "zudiskinfo: sdc: its media or device number changed while it was read: taken again (take 2 of 4)",
                         "zudiskinfo: /dev/disk/by-id/x\\x0ay: no record: No such file or directory (ENOENT)",
                         "zudiskinfo: sdc: no record: its media, its device number or the mount table kept changing "
                         "while it was read"}));
}

} // namespace
