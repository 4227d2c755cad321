// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "fixture_udev_database.h"

namespace {

using zu::test::FixtureUdevDatabase;
using zu::disksources::Properties;

TEST(FixtureUdevDatabase, AnswersWhatWasAdded)
{
    FixtureUdevDatabase source;
    source.add(makedev(8, 0), {{"ID_BUS", "ata"}, {"ID_MODEL", "X"}, {"ID_FS_TYPE", "ext4"}})
        .add_hwdb("pci:v00001AF4*", "ID_VENDOR_FROM_DATABASE", "Red Hat, Inc.")
        .add_hwdb("pci:v00008086*", "ID_VENDOR_FROM_DATABASE", "Intel Corporation");

    // The keys asked for and no other, as the live database gives them.
    auto sda = source.entry(makedev(8, 0), "", {zu::disksources::identity_keys});
    ASSERT_TRUE(sda);
    EXPECT_EQ(zu::disksources::property_value(*sda, "ID_BUS"), "ata");
    EXPECT_EQ(zu::disksources::property_value(*sda, "ID_SERIAL"), "");
    EXPECT_EQ(zu::disksources::property_value(*sda, "ID_FS_TYPE"), "");
    EXPECT_FALSE(source.entry(makedev(8, 16), "", {zu::disksources::identity_keys}));

    EXPECT_EQ(source.hwdb("pci:v00001AF4d00001001sv00001AF4sd00000002bc01sc00i00",
                          "ID_VENDOR_FROM_DATABASE"),
              "Red Hat, Inc.");
    EXPECT_EQ(source.hwdb("pci:v00008086d00000001", "ID_VENDOR_FROM_DATABASE"),
              "Intel Corporation");
    EXPECT_FALSE(source.hwdb("pci:v00001AF4d00001001", "ID_MODEL_FROM_DATABASE"));
    EXPECT_FALSE(source.hwdb("usb:v1AF4", "ID_VENDOR_FROM_DATABASE"));
}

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

// The live databases: what is checked depends on what the system offers,
// and is skipped otherwise.
TEST(UdevSource, NoDatabaseEntryWithoutUdevd)
{
    if (::access("/run/udev/control", F_OK) == 0 || ::access("/run/udev/data", F_OK) == 0)
        GTEST_SKIP() << "a udev database exists (udevd runs or has run)";
    struct stat st {};
    ASSERT_EQ(::stat("/", &st), 0);
    auto root = zu::fs::Dir::open("/");
    ASSERT_TRUE(root);
    auto source = zu::disksources::open_udev_database(*root);
    ASSERT_NE(source, nullptr);
    // The root file system's device exists in sysfs but udev never saw it.
    EXPECT_FALSE(source->entry(st.st_dev, "", {zu::disksources::identity_keys}));
    EXPECT_FALSE(source->entry(makedev(4095, 1048575), "", {zu::disksources::identity_keys})); // no such device
}

TEST(UdevSource, HardwareDatabase)
{
    if (::access("/lib/udev/hwdb.bin", R_OK) != 0 && ::access("/etc/udev/hwdb.bin", R_OK) != 0)
        GTEST_SKIP() << "no compiled hardware database (hwdb.bin)";
    auto root = zu::fs::Dir::open("/");
    ASSERT_TRUE(root);
    auto source = zu::disksources::open_udev_database(*root);
    EXPECT_EQ(source->hwdb("pci:v00001AF4d00001001sv00001AF4sd00000002bc01sc00i00",
                           "ID_VENDOR_FROM_DATABASE"),
              "Red Hat, Inc.");
    EXPECT_FALSE(source->hwdb("pci:v00001AF4d00001001", "ZU_NO_SUCH_KEY"));
    EXPECT_FALSE(source->hwdb("zu-no-such-modalias", "ID_VENDOR_FROM_DATABASE"));
}

} // namespace
