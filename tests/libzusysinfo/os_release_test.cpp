// SPDX-License-Identifier: MIT
#include "zusysinfo/os_release.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fault_injection.h"
#include "fixture_tree.h"
#include "os_release_entries.h"

namespace {

using zu::test::entries;
using zu::zusysinfo::parse_os_release;
using zu::zusysinfo::read_os_release;
using OsRelease = zu::test::OsReleaseEntries;

// Checks os-release parsing on strings and os-release lookup on fixture trees, each time comparing
// the whole key/value map. The parse table goes straight to parse_os_release; the read table
// builds a tree, opens it as a root and calls read_entries, which turns an unknown result into
// nullopt. An empty map and nullopt must stay apart: the first says that nothing is set, the
// second that the content could not be learned. The last test runs the lookup in a child process,
// with a pseudo-terminal linked in place of the etc file.
struct ParseCase {
    const char *name;
    // A std::string, since one case holds a NUL: its 14 bytes are given by length, or the text
    // would end after NAME=a.
    std::string text;
    OsRelease expected;
};

// What read_os_release() gives, as entries; nullopt when unknown.
std::optional<OsRelease> read_entries(const zu::fs::Dir &root)
{
    auto os = read_os_release(root);
    if (!os)
        return std::nullopt;
    // entries() also fails the running test when for_each gives a key twice, so repeated
    // assignments must already be settled in the OsRelease itself.
    return entries(*os);
}

// Each case is checked against the whole result, so a key that should have
// been dropped shows up as well as a wrong value.
const ParseCase parse_cases[] = {
    {"plain assignments", "NAME=Debian\nVERSION_ID=12\n", {{"NAME", "Debian"}, {"VERSION_ID", "12"}}},
    {"double quotes unescape \\\" \\\\ \\$ \\`",
     "NAME=\"a \\\"b\\\" \\\\ \\$HOME \\`c\\`\"\n",
     {{"NAME", "a \"b\" \\ $HOME `c`"}}},
    {"other backslashes in double quotes stay", "NAME=\"a\\nb\\x\"\n", {{"NAME", "a\\nb\\x"}}},
    {"single quotes are literal", "NAME='a \\\"b\\\" $x \"q\"'\n", {{"NAME", "a \\\"b\\\" $x \"q\""}}},
    {"quoted blanks are kept", "NAME=\"  Debian  \"\n", {{"NAME", "  Debian  "}}},
    {"unquoted keeps inner blanks, loses outer ones", "NAME=  Debian GNU/Linux \t \n", {{"NAME", "Debian GNU/Linux"}}},
    {"unquoted quotes and backslashes are literal", "NAME=a\"b\\c'd\n", {{"NAME", "a\"b\\c'd"}}},
    {"trailing CR dropped",
     "NAME=\"Debian\"\r\nID=debian\r\nVERSION=12 \r\n",
     {{"NAME", "Debian"}, {"ID", "debian"}, {"VERSION", "12"}}},
    {"BOM at the start skipped", "\xEF\xBB\xBFNAME=Debian\n", {{"NAME", "Debian"}}},
    {"BOM elsewhere is not a key", "ID=x\n\xEF\xBB\xBFNAME=Debian\n", {{"ID", "x"}}},
    {"blank lines and comments skipped", "# NAME=no\n\n  \t\n   # ID=no\nID=debian\n", {{"ID", "debian"}}},
    {"last of a repeated key wins", "NAME=a\nNAME='b'\n", {{"NAME", "b"}}},
    {"empty value unsets", "NAME=a\nID=x\nNAME=\nID=\"\"\nVERSION=''\n", {}},
    {"blank unquoted value unsets", "NAME=a\nNAME=   \n", {}},
    {"control character drops the value alone",
     "NAME=\"a\x01"
     "b\"\nID=debian\n",
     {{"ID", "debian"}}},
    {"tab inside a value is a control character", "NAME=\"a\tb\"\n", {}},
    {"dropped value keeps the earlier one", "NAME=good\nNAME=\"bad\x7fvalue\"\n", {{"NAME", "good"}}},
    {"C1 control dropped",
     "NAME=a\xC2\x85"
     "b\nID=x\n",
     {{"ID", "x"}}},
    {"invalid UTF-8 dropped alone", "NAME=\xC3\x28\nID=x\n", {{"ID", "x"}}},
    {"overlong UTF-8 dropped", "NAME=\xC0\xAF\n", {}},
    {"UTF-8 surrogate dropped", "NAME=\xED\xA0\x80\n", {}},
    {"truncated UTF-8 dropped", "NAME=ab\xE2\x9C\n", {}},
    {"valid UTF-8 kept",
     "NAME=\"Debi\xC3\xA1n \xE2\x9C\x93 \xF0\x9F\x90\xA7\"\n",
     {{"NAME", "Debi\xC3\xA1n \xE2\x9C\x93 \xF0\x9F\x90\xA7"}}},
    {"NUL inside a value dropped", std::string("NAME=a\0b\nID=x\n", 14), {{"ID", "x"}}},
    {"unterminated quote ends at its line",
     "NAME=\"Debian GNU\nID='debian\nVERSION=12\n",
     {{"NAME", "Debian GNU"}, {"ID", "debian"}, {"VERSION", "12"}}},
    {"comment after a closing quote", "NAME=\"Debian\"  # the name\n", {{"NAME", "Debian"}}},
    {"junk after a closing quote skips the line", "NAME=old\nNAME=\"Debian\"GNU\n", {{"NAME", "old"}}},
    {"lines without a valid key skipped",
     "1NAME=a\nNA-ME=b\njunk\nNAME =c\n=d\n  ID=ok\nexport VERSION=1\n",
     {{"ID", "ok"}}},
    {"no final line feed", "NAME=Debian", {{"NAME", "Debian"}}},
    {"lower-case keys are kept apart", "name=a\nNAME=b\n", {{"name", "a"}, {"NAME", "b"}}},
    {"empty text", "", {}},
};

TEST(OsReleaseParse, Table)
{
    for (const ParseCase &c : parse_cases) {
        SCOPED_TRACE(c.name);
        auto os = parse_os_release(c.text);
        // Malformed lines are dropped one by one, so even a text with nothing usable must parse.
        // The assertion guards the dereference below and ends the whole table at the first case
        // without a result.
        ASSERT_TRUE(os);
        EXPECT_EQ(entries(*os), c.expected);
    }
}

// One lookup. build lays out the files before the root is opened, and expected is either the full
// map or nullopt.
struct ReadCase {
    const char *name;
    // A plain function pointer takes both the lambdas, which capture nothing, and the shared
    // etc_and_usr.
    void (*build)(zu::test::FixtureTree &tree);
    std::optional<OsRelease> expected; // nullopt: unknown
    // Cases that leave this out run without a fault; the test demands an injected failure only
    // when on is something other than Nothing.
    zu::test::Fault fault = {};
};

zu::test::Fault failing_open(const char *path, int error)
{
    // The fault is tied to one path, so the etc file can fail while the usr/lib file stays
    // readable and would show up if it were used instead.
    return {zu::test::Fault::Path, 0, error, false, path};
}

// Both files are present under different names, so a wrong fallback after a failing etc file gives
// NAME=usr where nullopt is expected.
void etc_and_usr(zu::test::FixtureTree &t)
{
    t.file("etc/os-release", "NAME=etc\n").file("usr/lib/os-release", "NAME=usr\n");
}

// An etc entry that is absent, dangling or not a regular file passes the lookup on to usr/lib. An
// open that fails for another reason, or a file over the cap, ends it with nullopt. With both
// places empty the result is an empty map, but a usr/lib entry that exists and is no file gives
// nullopt.
const ReadCase read_cases[] = {
    {"etc wins and is not merged with usr/lib",
     [](zu::test::FixtureTree &t) {
         t.file("etc/os-release", "NAME=etc\n");
         // VERSION_ID stands only here, so merging the two files would add a key even if NAME
         // still came from etc.
         t.file("usr/lib/os-release", "NAME=usr\nVERSION_ID=1\n");
     },
     OsRelease{{"NAME", "etc"}}},
    {"usr/lib when etc has none", [](zu::test::FixtureTree &t) { t.dir("etc").file("usr/lib/os-release", "NAME=usr\n"); },
     OsRelease{{"NAME", "usr"}}},
    {"etc through a relative link",
     [](zu::test::FixtureTree &t) {
         // The link target is resolved from the directory that holds the link, so ../usr/lib leads
         // out of etc and stays inside the fixture root.
         t.file("usr/lib/os-release", "NAME=linked\n").symlink("etc/os-release", "../usr/lib/os-release");
     },
     OsRelease{{"NAME", "linked"}}},
    {"dangling etc link falls back",
     [](zu::test::FixtureTree &t) { t.symlink("etc/os-release", "../nowhere").file("usr/lib/os-release", "NAME=usr\n"); },
     OsRelease{{"NAME", "usr"}}},
    {"etc a directory falls back",
     [](zu::test::FixtureTree &t) { t.dir("etc/os-release").file("usr/lib/os-release", "NAME=usr\n"); },
     OsRelease{{"NAME", "usr"}}},
    {"etc a FIFO is not read and does not block",
     [](zu::test::FixtureTree &t) { t.fifo("etc/os-release").file("usr/lib/os-release", "NAME=usr\n"); },
     OsRelease{{"NAME", "usr"}}},
    {"neither file", [](zu::test::FixtureTree &t) { t.dir("etc").dir("usr/lib"); }, OsRelease{}},
    {"etc a directory, usr/lib none: no os-release",
     [](zu::test::FixtureTree &t) { t.dir("etc/os-release").dir("usr/lib"); }, OsRelease{}},
    {"usr/lib there but not a file: unknown", [](zu::test::FixtureTree &t) { t.dir("etc").dir("usr/lib/os-release"); },
     std::nullopt},
    // A failed read says nothing of the file: neither usr/lib nor the
    // "no os-release" defaults may stand in for it.
    {"etc failing with EMFILE is unknown, usr/lib not read", etc_and_usr, std::nullopt,
     failing_open("etc/os-release", EMFILE)},
    {"etc failing with ENOMEM", etc_and_usr, std::nullopt, failing_open("etc/os-release", ENOMEM)},
    {"etc failing with EIO", etc_and_usr, std::nullopt, failing_open("etc/os-release", EIO)},
    {"usr/lib failing with ENFILE after etc is absent",
     [](zu::test::FixtureTree &t) { t.file("usr/lib/os-release", "NAME=usr\n"); }, std::nullopt,
     failing_open("usr/lib/os-release", ENFILE)},
    {"an empty etc file is still the one read",
     [](zu::test::FixtureTree &t) { t.file("etc/os-release", "").file("usr/lib/os-release", "NAME=usr\n"); }, OsRelease{}},
    // A file over the cap is not read whole: what it sets is unknown, wherever
    // its NAME stands, and the usr/lib file does not stand in for it.
    {"over the cap with NAME at the end: unknown",
     [](zu::test::FixtureTree &t) {
         // The comment line alone takes cap + 2 bytes (#, the x's, the line feed), so the NAME
         // line starts beyond the cap.
         std::string text = "#" + std::string(zu::zusysinfo::os_release_cap, 'x') + "\n";
         t.file("etc/os-release", text + "NAME=past-the-cap\n").file("usr/lib/os-release", "NAME=usr\n");
     },
     std::nullopt},
    {"one byte over the cap with NAME first: unknown",
     [](zu::test::FixtureTree &t) {
         std::string text = "NAME=first\n";
         text += "#" + std::string(zu::zusysinfo::os_release_cap - text.size() - 1, 'x') + "\n";
         t.file("etc/os-release", text + "x");
     },
     std::nullopt},
    {"usr/lib over the cap: unknown",
     [](zu::test::FixtureTree &t) {
         t.dir("etc").file("usr/lib/os-release", "NAME=usr\n#" + std::string(zu::zusysinfo::os_release_cap, 'x') + "\n");
     },
     std::nullopt},
    {"a file of exactly the cap is read whole",
     [](zu::test::FixtureTree &t) {
         // The sizes add up to exactly the cap: 1 for #, cap - 12 for the x's, 1 for the line feed
         // and 10 for the NAME line. Changing the NAME text means changing the 12 as well. NAME
         // stands last so that a read stopping early would lose it.
         std::string text = "#" + std::string(zu::zusysinfo::os_release_cap - 12, 'x') + "\n";
         text += "NAME=last\n";
         t.file("etc/os-release", text);
     },
     OsRelease{{"NAME", "last"}}},
};

TEST(OsReleaseRead, Table)
{
    for (const ReadCase &c : read_cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps files of the previous one from answering for it.
        zu::test::FixtureTree tree;
        c.build(tree);
        auto root = zu::fs::Dir::open(tree.root());
        ASSERT_TRUE(root);
        // Declared after the tree is built and the root is open, so that the fault can meet only
        // the lookup. It is also destroyed first, before root and tree clean up.
        zu::test::FaultScope faults(c.fault);
        EXPECT_EQ(read_entries(*root), c.expected);
        // A fault that is never met would leave the case testing an ordinary read, so the scope
        // must report at least one failure.
        if (c.fault.on != zu::test::Fault::Nothing) {
            EXPECT_GT(faults.failed(), 0u) << "the fault was never injected";
        }
    }
}

// A terminal where os-release should be is never opened: a process that
// leads a session without a controlling terminal does not get one by asking.
TEST(OsReleaseRead, TerminalBehindALinkIsNotOpened)
{
    // O_NOCTTY keeps this open from giving the test process itself a controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    // The slave side can be opened only once grantpt and unlockpt have succeeded. ptsname returns
    // a static buffer, which is used for the link below before anything else asks for a name.
    const char *slave = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
    ASSERT_NE(slave, nullptr);
    zu::test::FixtureTree tree;
    // The usr/lib file lets the child tell a lookup that passed over the terminal from one that
    // gave up.
    tree.symlink("etc/os-release", slave).file("usr/lib/os-release", "NAME=usr\n");

    // In a child, which setsid() makes the leader of a new session without a
    // controlling terminal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setsid fails for a process group leader, which a newly forked child is not. The child
        // leaves through _exit on each path, so no destructors or exit handlers inherited from the
        // parent run in it.
        if (::setsid() < 0)
            ::_exit(2);
        auto root = zu::fs::Dir::open(tree.root());
        // The lookup has to come before the /dev/tty check: on Linux, a session leader without a
        // controlling terminal can acquire one just by opening a terminal without O_NOCTTY, and
        // that is what the check would reveal.
        if (!root || read_entries(*root) != OsRelease{{"NAME", "usr"}})
            ::_exit(3);
        // /dev/tty is the controlling terminal, ENXIO when there is none.
        const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
        ::_exit(tty < 0 && errno == ENXIO ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    // The exit code means something only after a normal exit; a child killed by a signal has none.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the terminal became the controlling one, "
                                         "2: setsid failed, 3: usr/lib/os-release was not read";
}

} // namespace
