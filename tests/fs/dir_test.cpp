// SPDX-License-Identifier: MIT
#include "zu/fs/dir.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "fixture_tree.h"
#include "signal_storm.h"

using zu::fs::Dir;
using zu::fs::ReadText;
using zu::fs::Result;
using zu::test::FixtureTree;

namespace {

class DirTest : public ::testing::Test {
protected:
    FixtureTree tree;
    Dir root() { return *Dir::open(tree.root()); }
};

TEST_F(DirTest, ReadsRelativeToTheRootWhateverTheLeadingSlash)
{
    tree.file("sys/block/sda/size", "123\n");
    Dir dir = root();
    for (const char *path : {"sys/block/sda/size", "/sys/block/sda/size", "///sys/block/sda/size"}) {
        Result<ReadText> r = dir.read_attribute(path);
        ASSERT_TRUE(r.ok()) << path;
        EXPECT_EQ(r->view(), "123");
    }
}

// A path below the root is taken whole up to the kernel's limit (PATH_MAX
// with its NUL) and refused past it with ENAMETOOLONG, as the kernel refuses
// it; a leading '/' does not count. "./" runs make the longest paths without
// a tree of that depth.
TEST_F(DirTest, PathsUpToTheKernelsLimit)
{
    tree.file("d/value", "value\n");
    Dir dir = root();
    const auto path_of = [](std::size_t length) {
        std::string rel = "d/";
        while (rel.size() + 2 + 5 <= length)
            rel += "./";
        rel += std::string(length - rel.size(), 'v');
        return rel;
    };
    const std::string longest = path_of(PATH_MAX - 1), too_long = path_of(PATH_MAX);
    tree.file("d/" + std::string(longest.size() - longest.rfind('/') - 1, 'v'), "longest\n");
    ASSERT_EQ(longest.size(), std::size_t{PATH_MAX - 1});
    ASSERT_EQ(too_long.size(), std::size_t{PATH_MAX});
    for (const std::string &rel : {longest, "/" + longest}) {
        EXPECT_EQ(dir.read_attribute(rel)->view(), "longest") << rel.size();
        EXPECT_TRUE(dir.exists(rel)) << rel.size();
    }
    const std::string longest_dir = longest.substr(0, longest.rfind('/'));
    auto names = dir.list(longest_dir + std::string(PATH_MAX - 1 - longest_dir.size(), '/'));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 2u);

    auto refused = dir.read_attribute(too_long);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ENAMETOOLONG);
    EXPECT_FALSE(dir.exists(too_long));
    auto unlisted = dir.list(longest_dir + std::string(PATH_MAX - longest_dir.size(), '/'));
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error(), ENAMETOOLONG);
}

TEST_F(DirTest, AttributeLosesOneTrailingNewlineOnly)
{
    tree.file("a", "x\n\n").file("b", "x").file("c", "");
    Dir dir = root();
    EXPECT_EQ(dir.read_attribute("a")->view(), "x\n");
    EXPECT_EQ(dir.read_attribute("b")->view(), "x");
    Result<ReadText> empty = dir.read_attribute("c");
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty->view(), "");
}

TEST_F(DirTest, TellsAbsentFromUnreadable)
{
    tree.dir("d").fifo("pipe").file("f", "x");
    Dir dir = root();

    EXPECT_EQ(dir.read_file("nothing", 10).error(), ENOENT);
    // A path through a regular file is absent too, not an error.
    EXPECT_TRUE(zu::fs::is_absent(dir.read_file("f/below", 10).error()));
    EXPECT_EQ(dir.read_file("d", 10).error(), EISDIR);
    // Opened without blocking and refused as not regular: a FIFO never hangs.
    EXPECT_EQ(dir.read_file("pipe", 10).error(), EINVAL);
    // None of these is a failure another source may not stand in for.
    for (const char *path : {"nothing", "f/below", "d", "pipe"})
        EXPECT_FALSE(zu::fs::is_read_failure(dir.read_file(path, 10).error())) << path;
    for (int error : {EMFILE, ENFILE, ENOMEM, EIO, ENAMETOOLONG})
        EXPECT_TRUE(zu::fs::is_read_failure(error)) << error;
}

TEST_F(DirTest, ReadStopsAtTheCap)
{
    tree.file("exact", "abcd").file("long", "abcdefgh");
    Dir dir = root();

    Result<ReadText> exact = dir.read_file("exact", 4);
    EXPECT_EQ(exact->view(), "abcd");
    EXPECT_FALSE(exact->truncated());

    Result<ReadText> longer = dir.read_file("long", 4);
    EXPECT_TRUE(longer.ok());
    EXPECT_EQ(longer->view(), "abcd");
    EXPECT_TRUE(longer->truncated());
}

TEST_F(DirTest, FollowsRelativeLinksInsideTheTree)
{
    tree.file("sys/devices/virtual/block/loop0/size", "8\n").symlink("sys/block/loop0", "../devices/virtual/block/loop0");
    Dir dir = root();
    EXPECT_EQ(dir.read_attribute("sys/block/loop0/size")->view(), "8");
    EXPECT_EQ(dir.read_link("sys/block/loop0")->view(), "../devices/virtual/block/loop0");
    EXPECT_TRUE(dir.exists("sys/block/loop0"));
    EXPECT_EQ(dir.read_link("sys/devices").error(), EINVAL);

    auto sub = dir.subdir("sys/block/loop0");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->read_attribute("size")->view(), "8");
}

TEST_F(DirTest, ListsEntriesWithoutDots)
{
    tree.file("d/one", "").file("d/two", "").dir("d/three");
    auto names = root().list("d");
    ASSERT_TRUE(names);
    std::vector<std::string> sorted(names->begin(), names->end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_EQ(names->size(), 3u);
    EXPECT_EQ(root().list("missing").error(), ENOENT);
}

// Many entries, so a directory read takes more than one getdents64 batch.
TEST_F(DirTest, HasEntriesTellsEmptyFullAbsentAndNotADirectory)
{
    tree.dir("empty").file("full/one", "").symlink("full/link", "../empty").file("plain", "");
    for (int i = 0; i < 200; ++i)
        tree.file("many/entry-with-a-long-name-" + std::to_string(i), "");
    tree.symlink("dangling", "nowhere");
    Dir dir = root();
    for (const char *rel : {"full", "many"}) {
        auto r = dir.has_entries(rel);
        EXPECT_TRUE(r.ok() && *r) << rel;
    }
    auto empty = dir.has_entries("empty");
    EXPECT_TRUE(empty.ok() && !*empty);
    EXPECT_EQ(dir.has_entries("missing").error(), ENOENT);
    EXPECT_EQ(dir.has_entries("dangling").error(), ENOENT);
    EXPECT_EQ(dir.has_entries("plain").error(), ENOTDIR);
}

// Every typed reader tells a value, no file, a text that is no such value,
// and a failure apart, by the errno of its result (0: a value).
TEST_F(DirTest, TypedReadersTellValueAbsentMalformedAndError)
{
    tree.dir("a-directory").fifo("a-fifo");
    struct Case {
        const char *text; // nullptr: no such file
        int u64;
        uint64_t u64_value;
        int u32;
        int devnum;
        int flag;
    };
    const int V = 0, M = zu::fs::not_a_value, A = ENOENT;
    const std::string long_number(70, '1'); // longer than any attribute value
    const Case cases[] = {
        {"0\n", V, 0, V, M, V},
        {"1", V, 1, V, M, V},
        {"4294967296\n", V, 4294967296u, M, M, M},
        {"18446744073709551615", V, UINT64_MAX, M, M, M},
        {"18446744073709551616", M, 0, M, M, M},
        {"8:17\n", M, 0, M, V, M},
        {"", M, 0, M, M, M},
        {"\n", M, 0, M, M, M},
        {"12 \n", M, 0, M, M, M},
        {"-1\n", M, 0, M, M, M},
        {"1\n\n", M, 0, M, M, M},
        {"yes\n", M, 0, M, M, M},
        {"8:\n", M, 0, M, M, M},
        {long_number.c_str(), M, 0, M, M, M},
        {nullptr, A, 0, A, A, A},
    };
    for (const Case &c : cases) {
        if (c.text)
            tree.file("value", c.text);
        else
            ::unlink(tree.path("value").c_str());
        const std::string what = c.text ? "\"" + std::string(c.text) + "\"" : "no file";
        Dir dir = root();
        auto u64 = dir.read_u64("value");
        EXPECT_EQ(u64.error(), c.u64) << what;
        if (u64.ok()) {
            EXPECT_EQ(*u64, c.u64_value) << what;
        }
        EXPECT_EQ(dir.read_u32("value").error(), c.u32) << what;
        EXPECT_EQ(dir.read_devnum("value").error(), c.devnum) << what;
        EXPECT_EQ(dir.read_flag("value").error(), c.flag) << what;
    }

    Dir dir = root();
    tree.file("value", "8:17\n");
    EXPECT_EQ(dir.read_devnum("value").get(), makedev(8, 17));
    tree.file("value", "1\n");
    EXPECT_EQ(dir.read_flag("value").get(), true);
    tree.file("value", "0\n");
    EXPECT_EQ(dir.read_flag("value").get(), false);
    EXPECT_EQ(dir.read_u64("a-directory").error(), EISDIR);
    EXPECT_EQ(dir.read_u64("a-fifo").error(), EINVAL);
}

// A listing longer than one getdents batch and than the first block of
// names: every entry, once.
TEST_F(DirTest, ListsALargeDirectoryWhole)
{
    const std::string padding(200, 'n');
    for (int i = 0; i < 400; ++i)
        tree.file("many/" + padding + std::to_string(i), "");
    auto names = root().list("many");
    ASSERT_TRUE(names);
    std::vector<std::string> sorted(names->begin(), names->end());
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted.size(), 400u);
    EXPECT_EQ(names->size(), 400u);
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted.front(), padding + "0");
}

// A path the kernel would refuse as too long fails alike, without a call.
TEST_F(DirTest, APathPastPathMaxIsTooLong)
{
    const std::string rel(PATH_MAX, 'a');
    Dir dir = root();
    EXPECT_EQ(dir.read_file(rel, 10).error(), ENAMETOOLONG);
    EXPECT_EQ(dir.read_u64(rel).error(), ENAMETOOLONG);
    EXPECT_EQ(dir.stat(rel).error(), ENAMETOOLONG);
    EXPECT_EQ(dir.list(rel).error(), ENAMETOOLONG);
    EXPECT_EQ(dir.has_entries(rel).error(), ENAMETOOLONG);
    EXPECT_EQ(dir.subdir(rel).error(), ENAMETOOLONG);
    EXPECT_EQ(dir.open_file(rel).error(), ENAMETOOLONG);
    EXPECT_EQ(dir.read_link(rel).error(), ENAMETOOLONG);
    EXPECT_FALSE(dir.exists(rel));
}

TEST_F(DirTest, UnreadableFileIsAnErrorNotAbsent)
{
    tree.file("secret", "x", 0);
    ::chmod(tree.root().c_str(), 0755);

    // Root reads whatever the mode: check as an unprivileged user, in a child
    // so this process keeps its identity.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(root().read_file("secret", 10).error() == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not reported as EACCES, 2: could not drop privileges";
}

// The live sysfs, read through a Dir on it (fewer calls) and through the root
// (every check): both must give the same.
class DirOnSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sys && root);
        struct statfs fs {};
        if (::statfs("/sys", &fs) != 0 || fs.f_type != SYSFS_MAGIC)
            GTEST_SKIP() << "/sys is not sysfs here";
    }

    // The entries of `rel` below /sys, listed both ways, sorted.
    std::vector<std::string> same_listing(const std::string &rel)
    {
        auto fast = sys->list(rel);
        auto general = root->list("sys/" + rel);
        EXPECT_TRUE(fast && general) << rel;
        if (!fast || !general)
            return {};
        std::vector<std::string> a(fast->begin(), fast->end()), b(general->begin(), general->end());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << rel;
        return a;
    }

    Result<Dir> sys = Dir::open("/sys");
    Result<Dir> root = Dir::open("/");
};

TEST_F(DirOnSysfs, ReadsAndListsAsTheGeneralPathDoes)
{
    auto devices = same_listing("block");
    if (devices.empty())
        GTEST_SKIP() << "no block devices";

    const std::string size = "block/" + devices.front() + "/size";
    Result<ReadText> a = sys->read_attribute(size);
    Result<ReadText> b = root->read_attribute("sys/" + size);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->view(), b->view());
    EXPECT_FALSE(a->empty());

    // Cut at the cap, with the cut told.
    Result<ReadText> cut = sys->read_file(size, 1);
    ASSERT_TRUE(cut.ok());
    EXPECT_TRUE(cut->truncated());
    EXPECT_EQ(cut->view(), b->view().substr(0, 1));

    EXPECT_EQ(sys->read_file("block", 10).error(), EISDIR);
    EXPECT_EQ(sys->read_file("block/zu-no-such-device/size", 10).error(), ENOENT);

    // kernfs told empty or not in one batch, as the general path finds it.
    for (const std::string &rel : {"block/" + devices.front() + "/slaves", std::string("block")}) {
        auto fast = sys->has_entries(rel);
        auto general = root->has_entries("sys/" + rel);
        ASSERT_TRUE(fast.ok() && general.ok()) << rel;
        EXPECT_EQ(*fast, *general) << rel;
    }
}

// A caller with a timer: SIGALRM every 100 us, handled with and without
// SA_RESTART, while sysfs directories are listed and looked into. A signal
// pending cuts a getdents64 batch short; no listing may come back shorter
// than the quiet one, and no directory with entries may look empty.
TEST_F(DirOnSysfs, ListsWholeUnderSignals)
{
    // Directories no test run changes (block devices come and go while
    // other tests run), of some tens of entries each.
    const std::vector<std::string> dirs = {"class", "bus", "kernel", "devices/system/cpu"};
    std::vector<std::vector<std::string>> quiet;
    for (const std::string &rel : dirs)
        quiet.push_back(same_listing(rel));
    ASSERT_FALSE(quiet[0].empty());
    const auto sorted = [](const zu::fs::Names &names) {
        std::vector<std::string> all(names.begin(), names.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    int short_lists = 0, looked_empty = 0;
    const long signals_before = zu::test::SignalStorm::handled();
    for (bool restart : {false, true}) {
        zu::test::SignalStorm storm(100, restart);
        for (int round = 0; round < 1000; ++round) {
            for (std::size_t i = 0; i < dirs.size(); ++i) {
                auto names = sys->list(dirs[i]);
                ASSERT_TRUE(names.ok()) << dirs[i];
                short_lists += sorted(*names) != quiet[i];
                auto any = sys->has_entries(dirs[i]);
                ASSERT_TRUE(any.ok()) << dirs[i];
                looked_empty += *any != !quiet[i].empty();
            }
        }
    }
    ASSERT_GT(zu::test::SignalStorm::handled(), signals_before) << "no signal arrived";
    EXPECT_EQ(short_lists, 0) << "of 8,000 listings";
    EXPECT_EQ(looked_empty, 0) << "of 8,000 looks";
}

// A path from a Dir on sysfs into a file system mounted below it (cgroups)
// is opened the general way, not refused.
TEST_F(DirOnSysfs, FollowsAPathIntoAnotherMount)
{
    auto below = root->stat("sys/fs/cgroup");
    auto top = root->stat("sys");
    if (!below || !top || below->st_dev == top->st_dev)
        GTEST_SKIP() << "no file system mounted at /sys/fs/cgroup";
    EXPECT_FALSE(same_listing("fs/cgroup").empty());
}

TEST(DirOpen, FailsOnAMissingRoot)
{
    EXPECT_EQ(Dir::open("/nonexistent/zu-root").error(), ENOENT);
}

} // namespace
