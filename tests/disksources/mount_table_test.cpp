// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "denied_calls.h"
#include "fixture_mount_table.h"
#include "fixture_tree.h"
#include "zu/disksources/kept_mount_table.h"
#include "zu/disksources/mount_table.h"
#include "zu/fs/unique_fd.h"

namespace {

using zu::test::Notice;

using zu::disksources::MountEntry;
using zu::disksources::parse_mountinfo;

// Checks mountinfo parsing on literal text first, then on text read through a descriptor, from a
// kept table below a fixture root, and from a file rewritten between readings. The later tests
// build their tables with mount_line and mostly go through read_table, which writes the text to a
// temporary file, reads it back and parses it. Sizes are asserted before entries are indexed, so a
// short result ends the test instead of reading past the vector.
struct Case {
    const char *what;
    const char *line;
    bool parsed;
    // Rows that expect no parse leave these at their defaults, and the loop does not compare them.
    unsigned major_number = 0, minor_number = 0;
    const char *root = "", *mount_point = "", *fs_type = "";
};

TEST(ParseMountinfo, FieldsByPosition)
{
    const Case cases[] = {
        {"no optional fields", "36 35 98:0 /mnt1 /mnt2 rw,noatime - ext3 /dev/root rw,errors=continue", true, 98, 0, "/mnt1",
         "/mnt2", "ext3"},
        {"optional fields before the separator",
         "28 1 254:0 / / rw,relatime shared:1 master:2 propagate_from:3 - ext4 /dev/vda rw", true, 254, 0, "/", "/", "ext4"},
        {"a tag looking like the separator is only one when alone", "28 1 8:1 / /boot rw shared:-1 - vfat /dev/sda1 rw",
         true, 8, 1, "/", "/boot", "vfat"},
        {"escapes in root and mount point", "40 28 7:0 /a\\040b /mnt/x\\011y\\012z\\134w rw - ext4 /dev/loop0 rw", true, 7,
         0, "/a b", "/mnt/x\ty\nz\\w", "ext4"},
        {"the separator's fields may be empty", "40 28 7:0 / /m rw -   ", true, 7, 0, "/", "/m"},
        {"large numbers", "4294967295 1 4095:1048575 / /big rw - xfs /dev/x rw", true, 4095, 1048575, "/", "/big", "xfs"},
        {"an escape that is not three octal digits stays", "40 28 7:0 / /m\\08x\\400\\12 rw - ext4 /dev/loop0 rw", true, 7,
         0, "/", "/m\\08x\\400\\12", "ext4"},
        {"no separator", "36 35 98:0 /mnt1 /mnt2 rw,noatime ext3 /dev/root rw", false},
        {"too few fields after the separator", "36 35 98:0 / /m rw - ext3 /dev/root", false},
        {"the separator among the fixed fields", "36 35 98:0 / - rw ext3 /dev/root rw", false},
        {"major:minor with junk", "36 35 98a:0 / /m rw - ext3 /dev/root rw", false},
        {"major:minor without a colon", "36 35 980 / /m rw - ext3 /dev/root rw", false},
        {"a signed minor", "36 35 98:-1 / /m rw - ext3 /dev/root rw", false},
        {"a minor over 32 bits", "36 35 98:4294967296 / /m rw - ext3 /dev/root rw", false},
        {"a mount id that is no number", "x 35 98:0 / /m rw - ext3 /dev/root rw", false},
        {"two blanks shift every field", "36  35 98:0 / /m rw - ext3 /dev/root rw", false},
        {"an empty mount point", "36 35 98:0 /  rw - ext3 /dev/root rw", false},
        {"empty line", "", false},
    };
    for (const Case &c : cases) {
        auto mounts = parse_mountinfo(c.line);
        SCOPED_TRACE(c.what);
        if (!c.parsed) {
            EXPECT_TRUE(mounts.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(mounts.size(), 1u) << c.what;
        EXPECT_EQ(mounts[0].devnum, makedev(c.major_number, c.minor_number)) << c.what;
        EXPECT_EQ(mounts[0].root, c.root) << c.what;
        EXPECT_EQ(mounts[0].mount_point, c.mount_point) << c.what;
        EXPECT_EQ(mounts[0].fs_type, c.fs_type) << c.what;
    }
}

TEST(ParseMountinfo, BadLinesDoNotHideTheGoodOnes)
{
    auto mounts = parse_mountinfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "garbage\n"
                                  "\n"
                                  "2 1 8:2 / /home rw - ext4 /dev/sda2 rw"); // no final newline
    // The garbage and the empty line are dropped singly, and the last line counts though no
    // newline ends it.
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].mount_point, "/");
    EXPECT_EQ(mounts[1].mount_point, "/home");
}

// One device's lines only, in table order, by the same rules; and those of
// file systems that span devices, which may hold it under another number.
TEST(ParseMountinfo, KeepsTheLinesOfOneDeviceAndOfMultiDeviceFileSystems)
{
    const std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "2 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
                             "3 1 8:2 /x /srv rw shared:1 - ext4 /dev/sda2 rw\n"
                             "4 1 8:2 / /broken rw ext4 /dev/sda2 rw\n" // no separator
                             "5 1 8:21 / /other rw - ext4 /dev/sdb5 rw\n"
                             "6 1 0:45 / /pool rw - btrfs /dev/vdc rw,space_cache=v2\n"
                             "7 1 8:33 / /data rw - bcachefs /dev/sdc1:/dev/sdc2 rw\n"
                             "8 1 0:46 / /btrfs\\040x rw - btrfs /dev/vdd rw\n"
                             "9 1 0:47 / /broken2 rw btrfs /dev/vde rw\n"; // no separator
    auto mounts = parse_mountinfo(text, makedev(8, 2));
    ASSERT_EQ(mounts.size(), 5u);
    EXPECT_EQ(mounts[0].mount_point, "/home");
    EXPECT_EQ(mounts[0].source, "/dev/sda2");
    EXPECT_EQ(mounts[1].root, "/x");
    EXPECT_EQ(mounts[1].mount_point, "/srv");
    EXPECT_EQ(mounts[2].devnum, makedev(0, 45));
    EXPECT_EQ(mounts[2].fs_type, "btrfs");
    EXPECT_EQ(mounts[2].source, "/dev/vdc");
    EXPECT_EQ(mounts[3].source, "/dev/sdc1:/dev/sdc2");
    EXPECT_EQ(mounts[4].mount_point, "/btrfs x");
    // No line has 8:3, so just the three multi-device mounts remain.
    EXPECT_EQ(parse_mountinfo(text, makedev(8, 3)).size(), 3u);
    // Without a device, nine lines less the two broken ones.
    EXPECT_EQ(parse_mountinfo(text).size(), 7u);
}

// The mount a device counts as mounted at: the first of the whole file
// system in table order, else the first of a sub-tree; the first of each
// kind kept, the only ones that can count.
TEST(FirstMount, WholeFileSystemFirstThenSubTreeInTableOrder)
{
    struct Offers {
        const char *what;
        std::vector<const char *> roots; // in table order
        std::optional<std::size_t> counted, whole, sub_tree;
    };
    const auto none = std::nullopt;
    const Offers cases[] = {
        {"no mount", {}, none, none, none},
        {"a bind mount before the whole", {"/srv", "/", "/"}, 1, 1, 0},
        {"the first of two wholes", {"/", "/x", "/"}, 0, 0, 1},
        {"sub-trees only", {"/a", "/b"}, 0, none, 0},
    };
    for (const Offers &c : cases) {
        zu::disksources::FirstMount<std::size_t> first;
        for (std::size_t i = 0; i < c.roots.size(); ++i)
            first.offer(i, zu::disksources::mounts_whole_file_system(c.roots[i]));
        EXPECT_EQ(first.counted(), c.counted) << c.what;
        EXPECT_EQ(first.first_whole(), c.whole) << c.what;
        EXPECT_EQ(first.first_sub_tree(), c.sub_tree) << c.what;
    }
}

std::string mount_line(unsigned id, const std::string &point)
{
    // The minor wraps at 256, so ids 2 and 258 both give 7:2, and a long table repeats device
    // numbers. The mount point goes in as given: a blank in it must already be written as \040.
    return std::to_string(id) + " 1 7:" + std::to_string(id % 256) + " / " + point +
           " rw,relatime shared:" + std::to_string(id) + " - ext4 /dev/loop rw,seclabel\n";
}

// `text` read whole through a descriptor, as the kept table reads the
// kernel's, and parsed.
std::vector<MountEntry> read_table(const std::string &text)
{
    zu::test::FixtureTree tree;
    tree.file("mountinfo", text);
    const zu::fs::UniqueFd fd(::open(tree.path("mountinfo").c_str(), O_RDONLY | O_CLOEXEC));
    auto table = zu::disksources::read_mountinfo_text(fd.get());
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns one. A
    // failed read is recorded here and gives an empty vector, which the caller's size check then
    // stops at.
    EXPECT_TRUE(table.ok()) << table.error();
    return table ? parse_mountinfo(table->view()) : std::vector<MountEntry>();
}

TEST(ReadMountTable, EscapedPathsDecoded)
{
    auto mounts = read_table(mount_line(1, "/") + mount_line(2, "/mnt/a\\040b"));
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].mount_point, "/mnt/a b");
}

// The kept table through its interface: the calling thread's table below
// its root, one device's lines; no table is ENOENT, and a table that is no
// file (a FIFO, which must not block) is an error of another kind.
TEST(ReadMountTable, KeptTableReadsBelowItsRoot)
{
    zu::test::FixtureTree tree;
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    zu::disksources::MountTableKeeper keeper;
    auto table = zu::disksources::make_kept_mount_table(keeper, *root);
    // The kept table can be made before its file exists; the absence shows only when it is read.
    EXPECT_EQ(table->read(std::nullopt).error(), ENOENT);

    // Written after the table was made, and still found: the next read has to look at the path
    // again.
    tree.file("proc/thread-self/mountinfo", mount_line(1, "/") + mount_line(2, "/srv"));
    auto all = table->read(std::nullopt);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), 2u);
    // mount_line(2) has device 7:2, so the line for "/" on 7:1 is left out.
    auto one = table->read(makedev(7, 2));
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].mount_point, "/srv");

    ::unlink(tree.path("proc/thread-self/mountinfo").c_str());
    // The FIFO takes the name of a file that was read well before, so an answer kept from that
    // reading would fail the checks below.
    tree.fifo("proc/thread-self/mountinfo");
    auto fifo = table->read(std::nullopt);
    EXPECT_FALSE(fifo.ok());
    EXPECT_NE(fifo.error(), ENOENT);
}

TEST(ReadMountTable, LargeTablesAreReadWhole)
{
    // Well past the first read's 64 KiB.
    std::string text;
    unsigned count = 0;
    while (text.size() < 300 * 1024) {
        ++count;
        text += mount_line(count, "/mnt/m" + std::to_string(count));
    }
    auto mounts = read_table(text);
    // The count shows that no line was lost or split where one read ends and the next begins; the
    // last mount point shows that the end arrived.
    ASSERT_EQ(mounts.size(), count);
    EXPECT_EQ(mounts.back().mount_point, "/mnt/m" + std::to_string(count));
}

TEST(ReadMountTable, ATableOverSixteenMebibytesIsReadWhole)
{
    // Long mount points, as on container hosts: the mount that matters is the
    // last line, past 16 MiB, where a capped read would have cut the table.
    const std::string long_dir(3800, 'd');
    std::string text;
    unsigned count = 0;
    while (text.size() < 17 * 1024 * 1024) {
        ++count;
        text += mount_line(count, "/run/c/" + long_dir + std::to_string(count));
    }
    // Major 254 occurs in no generated line, which all use 7, so the check on the last entry
    // cannot be met by another.
    text += "99 1 254:7 / /srv/data rw - ext4 /dev/vdh rw\n";

    auto mounts = read_table(text);
    ASSERT_EQ(mounts.size(), count + 1);
    EXPECT_EQ(mounts.back().devnum, makedev(254, 7));
    EXPECT_EQ(mounts.back().mount_point, "/srv/data");
}

// The fixture's proc/self/mountinfo holding `text`, opened as a reading of
// the live one opens it.
zu::fs::UniqueFd opened_table(zu::test::FixtureTree &tree, const std::string &text)
{
    tree.file("proc/self/mountinfo", text);
    auto root = zu::fs::Dir::open(tree.root());
    auto opened = root ? root->open_file("proc/self/mountinfo") : zu::fs::Result<zu::fs::UniqueFd>(root.failure());
    return opened ? std::move(*opened) : zu::fs::UniqueFd();
}

// A table that changes while it is read is taken only from a reading the
// change notice did not flag; one that never settles is no table.
TEST(ReadMountTable, ATableThatChangesBetweenReadingsIsReadAgain)
{
    zu::test::FixtureTree tree;
    const std::string before = mount_line(1, "/") + mount_line(2, "/old");
    const std::string after = mount_line(1, "/") + mount_line(3, "/new") + mount_line(4, "/newer");
    const zu::fs::UniqueFd fd = opened_table(tree, before);
    ASSERT_TRUE(fd);

    // The notice after the first reading: the table was rewritten meanwhile.
    int asked = 0;
    auto changes_once = [&](int) {
        if (++asked > 1)
            return false;
        tree.file("proc/self/mountinfo", after);
        return true;
    };
    auto settled = zu::disksources::read_mountinfo_text(fd.get(), Notice(changes_once));
    ASSERT_TRUE(settled.ok()) << settled.error();
    EXPECT_EQ(settled->view(), after);
    EXPECT_EQ(asked, 2);

    int readings = 0;
    auto always = [&](int) { return ++readings, true; };
    auto restless = zu::disksources::read_mountinfo_text(fd.get(), Notice(always), 5);
    EXPECT_EQ(restless.error(), zu::fs::kept_changing);
    EXPECT_EQ(readings, 5);
}

// Where the notice cannot be asked (poll(2) denied), two readings in a row
// alike prove a table whole: a steady table is taken from its second
// reading, one rewritten meanwhile from the first two alike after it; one
// that differs at every reading is kept changing, never a failure of its own.
TEST(ReadMountTable, WithoutTheNoticeTwoReadingsAlikeProveATable)
{
    using zu::disksources::TableNotice;
    zu::test::FixtureTree tree;
    const std::string first = mount_line(1, "/") + mount_line(2, "/first");
    const zu::fs::UniqueFd fd = opened_table(tree, first);
    ASSERT_TRUE(fd);

    int asked = 0;
    // What the table is rewritten to after each reading; the notice never tells.
    std::vector<std::string> rewrites;
    auto mute = [&](int) {
        if (static_cast<std::size_t>(asked) < rewrites.size())
            tree.file("proc/self/mountinfo", rewrites[static_cast<std::size_t>(asked)]);
        ++asked;
        return TableNotice::cannot_tell;
    };

    auto steady = zu::disksources::read_mountinfo_text(fd.get(), Notice(mute));
    ASSERT_TRUE(steady.ok()) << steady.error();
    EXPECT_EQ(steady->view(), first);
    EXPECT_EQ(asked, 2);

    const std::string second = mount_line(1, "/") + mount_line(3, "/second");
    asked = 0;
    rewrites = {second};
    auto rewritten = zu::disksources::read_mountinfo_text(fd.get(), Notice(mute));
    ASSERT_TRUE(rewritten.ok()) << rewritten.error();
    EXPECT_EQ(rewritten->view(), second);
    EXPECT_EQ(asked, 3);

    asked = 0;
    rewrites = {first, second, first, second, first};
    auto restless = zu::disksources::read_mountinfo_text(fd.get(), Notice(mute), 5);
    EXPECT_EQ(restless.error(), zu::fs::kept_changing);
    EXPECT_EQ(asked, 5);
}

// A process whose seccomp profile denies poll(2) cannot ask the kernel's
// notice: the live table is still read whole (two readings alike), and a
// kept table, which nothing can prove current, is read afresh at each call.
TEST(ReadMountTable, TheLiveTableWithPollDenied)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct pollfd none {};
        if (!zu::test::deny_poll() || ::poll(&none, 0, 0) != -1 || errno != EPERM)
            ::_exit(2);
        const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        auto text = zu::disksources::read_mountinfo_text(fd);
        if (!text || text->empty())
            ::_exit(3);
        auto root = zu::fs::Dir::open("/");
        zu::disksources::MountTableKeeper keeper;
        for (int call = 0; call < 3; ++call) {
            auto table = keeper.current(*root);
            if (!table || (*table)->select(std::nullopt).empty())
                ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no seccomp filter could be installed, 3: the table was not read, "
                                         "4: the kept table gave no table";
}

} // namespace
