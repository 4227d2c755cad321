// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "fixture_tree.h"
#include "zu/disksources/udev_database.h"
#include "zu/fs/devnum.h"
#include "zu/fs/dir.h"

namespace {

using zu::disksources::Properties;

// Which media an entry was written for, by its by-diskseq link.
TEST(UdevEntry, OfTheMediaItsByDiskseqLinkNames)
{
    struct Case {
        const char *devlinks; // nullptr: no DEVLINKS at all
        uint64_t diskseq;
        bool of_media;
    };
    const Case cases[] = {
        {nullptr, 6, true}, // older udev, or links not asked for: cannot be told
        {"/dev/disk/by-id/ata-X /dev/disk/by-uuid/u", 6, true},
        {"/dev/disk/by-id/ata-X /dev/disk/by-diskseq/6", 6, true},
        {"/dev/disk/by-diskseq/6 /dev/disk/by-id/ata-X", 5, false},
        {"/dev/disk/by-diskseq/6-part2", 6, true},
        {"/dev/disk/by-diskseq/6-part2", 7, false},
        {"/dev/disk/by-diskseq/18446744073709551615", UINT64_MAX, true},
        // Links udev never writes name no media.
        {"/dev/disk/by-diskseq/", 6, false},
        {"/dev/disk/by-diskseq/6x", 6, false},
        {"/dev/disk/by-diskseq/+6", 6, false},
        {"/dev/disk/by-diskseq/6-part", 6, false},
        {"/dev/disk/by-diskseq/6-partx", 6, false},
        {"/dev/disk/by-diskseq/6/x", 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.devlinks ? c.devlinks : "(none)");
        Properties entry{{"ID_FS_TYPE", "ext4"}};
        if (c.devlinks)
            entry.emplace(zu::disksources::udev_key::devlinks, c.devlinks);
        EXPECT_EQ(zu::disksources::entry_of_media(entry, c.diskseq), c.of_media);
    }
}

// A device udevd never processed has no entry, though a file of its name
// is where the source looks first: libudev is asked, and a device built from
// sysfs alone (no database entry marks it initialised) is none. The file is
// planted below a fixture root; libudev reads the live /sys and /run/udev.
TEST(UdevSource, NoEntryForADeviceUdevNeverProcessed)
{
    auto block = zu::fs::Dir::open("/sys/class/block");
    ASSERT_TRUE(block);
    auto names = block->list();
    ASSERT_TRUE(names);
    std::optional<dev_t> unprocessed;
    for (std::string_view name : *names) {
        auto devnum = block->read_devnum(std::string(name) + "/dev");
        if (devnum && ::access(("/run/udev/data/b" + zu::fs::format_devnum(*devnum)).c_str(), F_OK) != 0) {
            unprocessed = *devnum;
            break;
        }
    }
    if (!unprocessed)
        GTEST_SKIP() << "udevd has processed every block device here";
    zu::test::FixtureTree tree;
    tree.file("run/udev/data/b" + zu::fs::format_devnum(*unprocessed), "E:ID_MODEL=planted\n");
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    auto source = zu::disksources::open_udev_database(*root);
    EXPECT_FALSE(source->entry(*unprocessed, "", {zu::disksources::identity_keys}));
}

TEST(UdevSource, HardwareDatabase)
{
    if (::access("/lib/udev/hwdb.bin", R_OK) != 0 && ::access("/etc/udev/hwdb.bin", R_OK) != 0)
        GTEST_SKIP() << "no compiled hardware database (hwdb.bin)";
    auto root = zu::fs::Dir::open("/");
    ASSERT_TRUE(root);
    auto source = zu::disksources::open_udev_database(*root);
    EXPECT_EQ(source->hwdb("pci:v00001AF4d00001001sv00001AF4sd00000002bc01sc00i00", "ID_VENDOR_FROM_DATABASE"),
              "Red Hat, Inc.");
    EXPECT_FALSE(source->hwdb("pci:v00001AF4d00001001", "ZU_NO_SUCH_KEY"));
    EXPECT_FALSE(source->hwdb("zu-no-such-modalias", "ID_VENDOR_FROM_DATABASE"));
}

} // namespace
