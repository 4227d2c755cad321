// SPDX-License-Identifier: MIT
// The hardware database's answers kept while its files are unchanged, on a
// fixture root with files where libudev looks for them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "fixture_tree.h"
#include "zu/disksources/hwdb_answer_keeper.h"

namespace {

using zu::disksources::HwdbAnswerKeeper;

struct Database {
    zu::test::FixtureTree tree;
    // Declared after tree, because members are built in that order and open() writes into the tree
    // before it opens the root.
    zu::fs::Dir root;
    int asked = 0;

    Database() : root(open(tree)) {}
    static zu::fs::Dir open(zu::test::FixtureTree &tree)
    {
        tree.file("lib/udev/hwdb.bin", "first build");
        return *zu::fs::Dir::open(tree.root());
    }

    std::optional<std::string> vendor(HwdbAnswerKeeper &keeper, const std::string &modalias)
    {
        return keeper.answer(root, modalias, "ID_VENDOR_FROM_DATABASE", [&] {
            ++asked;
            return std::optional<std::string>("vendor of " + modalias + " #" + std::to_string(asked));
        });
    }
};

TEST(HwdbAnswerKeeper, AskedOncePerModaliasWhileTheFilesStay)
{
    Database db;
    HwdbAnswerKeeper keeper;
    EXPECT_EQ(db.vendor(keeper, "pci:v00001AF4"), "vendor of pci:v00001AF4 #1");
    EXPECT_EQ(db.vendor(keeper, "pci:v00001AF4"), "vendor of pci:v00001AF4 #1");
    EXPECT_EQ(db.vendor(keeper, "pci:v0000144D"), "vendor of pci:v0000144D #2");
    EXPECT_EQ(db.asked, 2);
    // This lookup finds nothing, so a keeper that ignored the key would show itself by returning
    // the kept vendor, #1.
    EXPECT_EQ(keeper.answer(db.root, "pci:v00001AF4", "ID_MODEL_FROM_DATABASE", [] { return std::optional<std::string>(); }),
              std::nullopt)
        << "another key is another answer";
}

// libudev's lookup answers "nothing" also when it could not be made (no
// memory for the database's map): such an answer is asked for again, while
// a found one stays kept.
TEST(HwdbAnswerKeeper, NothingFoundIsAskedAgain)
{
    Database db;
    HwdbAnswerKeeper keeper;
    int asked = 0;
    std::optional<std::string> reply; // the first lookup could not be made
    // The lookup reads reply when it runs, so setting reply between calls changes what the next
    // lookup finds, not what is already kept.
    const auto vendor = [&] {
        return keeper.answer(db.root, "pci:v00001AF4", "ID_VENDOR_FROM_DATABASE", [&] {
            ++asked;
            return reply;
        });
    };
    EXPECT_EQ(vendor(), std::nullopt);
    reply = "Red Hat, Inc.";
    EXPECT_EQ(vendor(), "Red Hat, Inc.");
    EXPECT_EQ(asked, 2);
    // A third lookup would now find nothing, so the vendor's name can only come from the keeper,
    // and asked stays at 2.
    reply.reset();
    EXPECT_EQ(vendor(), "Red Hat, Inc.") << "a found answer is kept";
    EXPECT_EQ(asked, 2);
}

// Every way the database can change drops the kept answers.
TEST(HwdbAnswerKeeper, AnyChangeOfAnyDatabaseFileAsksAgain)
{
    struct Change {
        const char *what;
        std::function<void(zu::test::FixtureTree &)> make;
    };
    const Change changes[] = {
        {"a new file renamed in (systemd-hwdb update)",
         [](zu::test::FixtureTree &t) {
             t.file("lib/udev/hwdb.bin.new", "second build");
             std::rename(t.path("lib/udev/hwdb.bin.new").c_str(), t.path("lib/udev/hwdb.bin").c_str());
         }},
        {"rewritten in place, longer", [](zu::test::FixtureTree &t) { t.file("lib/udev/hwdb.bin", "first build, more"); }},
        {"rewritten in place, as long, its modification time set back",
         [](zu::test::FixtureTree &t) {
             // Both texts are 11 bytes long and the old modification time is put back, so neither
             // size nor that time shows the rewrite. The inode's change time still does: utimensat
             // cannot set it, and moves it forward itself.
             struct stat before {};
             // A failed ASSERT returns from this lambda only; the loop below still goes on to its
             // comparison.
             ASSERT_EQ(::stat(t.path("lib/udev/hwdb.bin").c_str(), &before), 0);
             t.file("lib/udev/hwdb.bin", "FIRST BUILD");
             const decltype(before.st_mtim) times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, t.path("lib/udev/hwdb.bin").c_str(), times, 0), 0);
         }},
        {"an earlier file appears", [](zu::test::FixtureTree &t) { t.file("etc/udev/hwdb.bin", "local build"); }},
        {"the file goes", [](zu::test::FixtureTree &t) { ::unlink(t.path("lib/udev/hwdb.bin").c_str()); }},
    };
    // Each change gets its own tree and keeper, so the count starts from zero: the first call is
    // #1, and #2 afterwards proves one new lookup.
    for (const Change &change : changes) {
        Database db;
        HwdbAnswerKeeper keeper;
        db.vendor(keeper, "pci:v00001AF4");
        change.make(db.tree);
        EXPECT_EQ(db.vendor(keeper, "pci:v00001AF4"), "vendor of pci:v00001AF4 #2") << change.what;
    }
}

} // namespace
