/*
 * Builds a small tree of files, directories, links and a FIFO and checks what Dir reports for
 * paths resolved below its root. gtest makes a new fixture for each test, so a test fills its own
 * tree, then opens a Dir on it and reads. A ReadResult tells absent from failed by its status and
 * carries the errno, while links, listings and subdirectories come back empty on failure. The
 * permission test reads in a forked child, which may give up its identity, and reports through its
 * exit status.
 */
#include "zu/fs/dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "fixture_tree.h"

using zu::fs::Dir;
using zu::fs::ReadResult;
using zu::test::FixtureTree;

namespace {

class DirTest : public ::testing::Test {
protected:
    FixtureTree tree;
    // Dereferenced unchecked, so the tree's root must open. Each call opens another Dir.
    Dir root() { return *Dir::open(tree.root()); }
};

TEST_F(DirTest, ReadsRelativeToTheRootWhateverTheLeadingSlash)
{
    tree.file("sys/block/sda/size", "123\n");
    Dir dir = root();
    for (const char *path : {"sys/block/sda/size", "/sys/block/sda/size", "///sys/block/sda/size"}) {
        ReadResult r = dir.read_attribute(path);
        ASSERT_TRUE(r.ok()) << path;
        EXPECT_EQ(r.text, "123");
    }
}

TEST_F(DirTest, AttributeLosesOneTrailingNewlineOnly)
{
    // Of "x\n\n" one newline stays, and an empty file is a successful read of no text: only ok()
    // tells it from a failure.
    tree.file("a", "x\n\n").file("b", "x").file("c", "");
    Dir dir = root();
    EXPECT_EQ(dir.read_attribute("a").text, "x\n");
    EXPECT_EQ(dir.read_attribute("b").text, "x");
    ReadResult empty = dir.read_attribute("c");
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.text, "");
}

TEST_F(DirTest, TellsAbsentFromUnreadable)
{
    tree.dir("d").fifo("pipe").file("f", "x");
    Dir dir = root();

    ReadResult missing = dir.read_file("nothing", 10);
    EXPECT_EQ(missing.status, ReadResult::Status::Absent);
    EXPECT_EQ(missing.error, ENOENT);

    // A path through a regular file is absent too, not an error.
    EXPECT_EQ(dir.read_file("f/below", 10).status, ReadResult::Status::Absent);

    ReadResult directory = dir.read_file("d", 10);
    EXPECT_EQ(directory.status, ReadResult::Status::Error);
    EXPECT_EQ(directory.error, EISDIR);

    // Opened without blocking and refused as not regular: a FIFO never hangs.
    ReadResult fifo = dir.read_file("pipe", 10);
    EXPECT_EQ(fifo.status, ReadResult::Status::Error);
    EXPECT_EQ(fifo.error, EINVAL);
}

TEST_F(DirTest, ReadStopsAtTheCap)
{
    tree.file("exact", "abcd").file("long", "abcdefgh");
    Dir dir = root();

    // A file of exactly the cap is complete, so truncated means that more data followed, not
    // merely that the limit was reached.
    ReadResult exact = dir.read_file("exact", 4);
    EXPECT_EQ(exact.text, "abcd");
    EXPECT_FALSE(exact.truncated);

    ReadResult longer = dir.read_file("long", 4);
    EXPECT_TRUE(longer.ok());
    EXPECT_EQ(longer.text, "abcd");
    EXPECT_TRUE(longer.truncated);
}

TEST_F(DirTest, FollowsRelativeLinksInsideTheTree)
{
    // The target counts from the link's own directory, sys/block, so "../devices" is sys/devices.
    // read_link() gives the target as stored, and nothing for a directory.
    tree.file("sys/devices/virtual/block/loop0/size", "8\n")
        .symlink("sys/block/loop0", "../devices/virtual/block/loop0");
    Dir dir = root();
    EXPECT_EQ(dir.read_attribute("sys/block/loop0/size").text, "8");
    EXPECT_EQ(dir.read_link("sys/block/loop0").value_or(""), "../devices/virtual/block/loop0");
    EXPECT_TRUE(dir.exists("sys/block/loop0"));
    EXPECT_FALSE(dir.read_link("sys/devices").has_value());

    auto sub = dir.subdir("sys/block/loop0");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->read_attribute("size").text, "8");
}

TEST_F(DirTest, ListsEntriesWithoutDots)
{
    tree.file("d/one", "").file("d/two", "").dir("d/three");
    auto names = root().list("d");
    // Directory order is unspecified, hence the sort before comparing.
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_FALSE(root().list("missing").has_value());
}

TEST_F(DirTest, UnreadableFileIsAnErrorNotAbsent)
{
    // Mode 0 denies the file to an unprivileged user. The tree's root gets 0755 so that the
    // refusal comes from the file and not from the directory above it.
    tree.file("secret", "x", 0);
    ::chmod(tree.root().c_str(), 0755);

    // Root reads whatever the mode: check as an unprivileged user, in a child
    // so this process keeps its identity.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group must change first: once setuid() has dropped root, setgid() would be refused.
        // Leaving by _exit() keeps the fixture's destructors and exit handlers from running in the
        // child too.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ReadResult r = root().read_file("secret", 10);
        ::_exit(r.status == ReadResult::Status::Error && r.error == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not reported as EACCES, 2: could not drop privileges";
}

TEST(DirOpen, FailsOnAMissingRoot)
{
    EXPECT_FALSE(Dir::open("/nonexistent/zu-root").has_value());
}

} // namespace
