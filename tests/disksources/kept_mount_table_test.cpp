// SPDX-License-Identifier: MIT
// The kept mount table on fixture roots, with a change notice the test
// gives. The live notice, namespaces and fork against the real /proc are
// tested in tests/libzudiskinfo/mount_changes_live_test.cpp.
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "fixture_mount_table.h"
#include "fixture_tree.h"
#include "zu/disksources/kept_mount_table.h"

namespace {

using zu::test::Notice;

using zu::disksources::MountEntry;
using zu::disksources::MountTableKeeper;

std::string line(unsigned id, const std::string &devnum, const std::string &point, const char *type = "ext4")
{
    return std::to_string(id) + " 1 " + devnum + " / " + point + " rw shared:1 - " + type + " /dev/x rw\n";
}

std::vector<std::string> points(const std::vector<MountEntry> &mounts)
{
    std::vector<std::string> result;
    for (const MountEntry &entry : mounts)
        result.push_back(entry.mount_point);
    return result;
}

std::vector<std::string> points_of(MountTableKeeper &keeper, const zu::fs::Dir &root)
{
    auto current = keeper.current(root);
    if (!current)
        return {"error " + std::to_string(current.error())};
    return points((*current)->select(std::nullopt));
}

struct Fixture {
    zu::test::FixtureTree tree;
    zu::fs::Dir root;

    explicit Fixture(const std::string &mountinfo) : root(open(tree, mountinfo)) {}

    static zu::fs::Dir open(zu::test::FixtureTree &tree, const std::string &mountinfo)
    {
        tree.file("proc/thread-self/mountinfo", mountinfo);
        tree.dir("proc/thread-self/ns");
        tree.file("proc/thread-self/ns/mnt", "");
        return *zu::fs::Dir::open(tree.root());
    }
};

std::string bind(unsigned id, const std::string &devnum, const std::string &root, const std::string &point,
                 const char *type = "ext4", const char *source = "/dev/x")
{
    return std::to_string(id) + " 1 " + devnum + " " + root + " " + point + " rw - " + type + " " + source + " rw\n";
}

zu::disksources::IndexedMountTable indexed(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    return zu::disksources::IndexedMountTable(zu::fs::ReadText(copy, text.size(), false));
}

// What one device's call is handed: of its own number, and of each type and
// source of a file system spanning devices, the first mount of the whole
// file system and the first of a sub-tree, in table order; the later ones,
// which can never count, are left out, and a line of no form hides none.
TEST(KeptMountTable, SelectsTheMountsThatMayCount)
{
    const std::string text =
        "9 1 8:1 / /cut-short rw\n" + bind(1, "8:1", "/", "/") + "8:1 a line of no form\n" + bind(2, "8:1", "/data", "/b1") +
        bind(3, "8:2", "/", "/home") + bind(4, "8:1", "/", "/var/x") + bind(5, "8:1", "/data\\040x", "/b2") +
        bind(6, "0:45", "/", "/srv", "btrfs", "/dev/sdb") + bind(7, "0:45", "/@home", "/home2", "btrfs", "/dev/sdb") +
        bind(8, "0:45", "/", "/srv2", "btrfs", "/dev/sdb") + bind(9, "0:46", "/", "/pool2", "btrfs", "/dev/sdc") +
        bind(10, "8:17", "/", "/pool", "bcachefs", "/dev/sdb1:/dev/sdc1") + bind(11, "8:2", "/", "/again") +
        bind(12, "8:2", "/x", "/bind-of-home");
    const zu::disksources::IndexedMountTable table = indexed(text);
    const std::vector<std::string> spanning = {"/srv", "/home2", "/pool2", "/pool"};
    const auto with_spanning = [&](std::vector<std::string> own, std::size_t at) {
        own.insert(own.begin() + static_cast<std::ptrdiff_t>(at), spanning.begin(), spanning.end());
        return own;
    };
    EXPECT_EQ(points(table.select(makedev(8, 1))), with_spanning({"/", "/b1"}, 2));
    EXPECT_EQ(points(table.select(makedev(8, 2))), with_spanning({"/home", "/bind-of-home"}, 1));
    EXPECT_EQ(points(table.select(makedev(8, 3))), spanning);
    EXPECT_EQ(points(table.select(std::nullopt)), points(zu::disksources::parse_mountinfo(text)))
        << "every mount when no device is asked";

    // A first line broken past the quick look (a mount id of no form): the
    // table is parsed whole, and the next line of its kind counts.
    const std::string broken =
        "x 1 8:2 / /broken rw - ext4 /dev/x rw\n" + bind(3, "8:2", "/", "/home") + bind(11, "8:2", "/", "/again");
    const zu::disksources::IndexedMountTable second = indexed(broken);
    EXPECT_EQ(points(second.select(makedev(8, 2))), (std::vector<std::string>{"/home", "/again"}));
}

// Kept while the notice is silent, read again once it speaks; another root
// is never answered from the first root's table.
TEST(KeptMountTable, ReadAgainOnNoticeOrForAnotherRoot)
{
    Fixture first(line(1, "8:1", "/") + line(2, "8:2", "/old"));
    bool notice = false;
    const Notice speaks([&](int) { return notice; });
    MountTableKeeper keeper(speaks);
    EXPECT_EQ(points_of(keeper, first.root), (std::vector<std::string>{"/", "/old"}));

    first.tree.file("proc/thread-self/mountinfo", line(1, "8:1", "/") + line(3, "8:3", "/new"));
    EXPECT_EQ(points_of(keeper, first.root), (std::vector<std::string>{"/", "/old"}));
    notice = true;
    auto changed = keeper.current(first.root);
    EXPECT_EQ(changed.error(), zu::fs::kept_changing) << "a notice after every reading: the table never settles";
    notice = false;
    EXPECT_EQ(points_of(keeper, first.root), (std::vector<std::string>{"/", "/new"}));

    Fixture second(line(7, "8:7", "/elsewhere"));
    EXPECT_EQ(points_of(keeper, second.root), (std::vector<std::string>{"/elsewhere"}));
}

// A child after fork holds the parent's descriptor: it reads afresh, and
// never asks the notice on it, which would take the parent's notice away.
TEST(KeptMountTable, AChildAfterForkReadsAfreshWithoutAskingTheNotice)
{
    Fixture fixture(line(1, "8:1", "/") + line(2, "8:2", "/before"));
    int asked = 0;
    const Notice counted([&](int) { return ++asked, false; });
    MountTableKeeper keeper(counted);
    ASSERT_EQ(points_of(keeper, fixture.root), (std::vector<std::string>{"/", "/before"}));
    fixture.tree.file("proc/thread-self/mountinfo", line(1, "8:1", "/") + line(3, "8:3", "/after"));
    asked = 0;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // After the child's first reading the notice is asked once, of its own descriptor.
        const bool fresh = points_of(keeper, fixture.root) == std::vector<std::string>{"/", "/after"};
        ::_exit(fresh && asked == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(points_of(keeper, fixture.root), (std::vector<std::string>{"/", "/before"}));
}

// A caller that closed the kept descriptor and opened a file of its own on
// that number: the library polls the caller's file no more (a regular file
// never reports a change), reads the table afresh, and leaves the caller's
// file open when it lets go of the table.
TEST(KeptMountTable, ADescriptorTheCallerClosedIsNeitherPolledNorClosed)
{
    Fixture fixture(line(1, "8:1", "/") + line(2, "8:2", "/before"));
    std::vector<int> asked;
    const Notice recorded([&](int fd) { return asked.push_back(fd), false; });
    auto keeper = std::make_unique<MountTableKeeper>(recorded);
    ASSERT_EQ(points_of(*keeper, fixture.root), (std::vector<std::string>{"/", "/before"}));
    ASSERT_FALSE(asked.empty());
    const int kept = asked.back();

    fixture.tree.file("caller's own", "the caller's data");
    const int own = ::open(fixture.tree.path("caller's own").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    ASSERT_EQ(::dup2(own, kept), kept); // closes the kept descriptor, as close_range(3, ~0U) and an open would
    ::close(own);
    fixture.tree.file("proc/thread-self/mountinfo", line(1, "8:1", "/") + line(3, "8:3", "/after"));
    asked.clear();
    EXPECT_EQ(points_of(*keeper, fixture.root), (std::vector<std::string>{"/", "/after"}));
    for (int fd : asked)
        EXPECT_NE(fd, kept) << "the caller's file was polled";

    keeper.reset();
    char byte = 0;
    EXPECT_EQ(::pread(kept, &byte, 1, 0), 1) << "the caller's file was closed: " << std::strerror(errno);
    ::close(kept);
}

// Where the namespace cannot be told, nothing is kept.
TEST(KeptMountTable, NothingKeptWithoutANamespaceIdentity)
{
    zu::test::FixtureTree tree;
    tree.file("proc/thread-self/mountinfo", line(1, "8:1", "/a"));
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    const Notice silent([](int) { return false; });
    MountTableKeeper keeper(silent);
    EXPECT_EQ(points_of(keeper, *root), std::vector<std::string>{"/a"});
    tree.file("proc/thread-self/mountinfo", line(1, "8:1", "/b"));
    EXPECT_EQ(points_of(keeper, *root), std::vector<std::string>{"/b"});
    ::unlink(tree.path("proc/thread-self/mountinfo").c_str());
    EXPECT_EQ(keeper.current(*root).error(), ENOENT);
}

} // namespace
