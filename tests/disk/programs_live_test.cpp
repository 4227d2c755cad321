// SPDX-License-Identifier: MIT
// drivescan, drivereport and the list_disks example on the real library, in
// a private mount namespace of this test process: a machine without
// /sys/block, and a disk mounted at a path holding terminal controls. Root
// only; the loop device attached is this test's own.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "command_output.h"
#include "fixture_tree.h"
#include "images.h"
#include "libzudiskinfo.h"
#include "own_devices.h"

namespace {

using zu::test::command_output;

struct Outcome {
    std::string out, err;
    int status = -1;
};

// Runs `program` with `environment` ("NAME=value ..." or empty) set; with
// `devices`, where /sys/block shows those alone (own_devices.h).
Outcome run(const zu::test::FixtureTree &tree, const std::string &program, const std::string &environment = "",
            const std::vector<std::string> *devices = nullptr)
{
    const std::string out = tree.path("run.out"), err = tree.path("run.err");
    std::string command = "env " + environment + " '" + program + "'";
    if (devices)
        command = zu::test::in_device_view(*devices, command);
    auto status = command_output(command + " >'" + out + "' 2>'" + err + "'; echo $?");
    auto slurp = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    return {slurp(out), slurp(err), status ? std::stoi(*status) : -1};
}

class ProgramsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: mounts in a mount namespace of its own";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    }

    zu::test::FixtureTree tree_;
};

// No sysfs (a container without it): the disks cannot be known, which an
// empty list would deny; every program says so, prints nothing and fails.
TEST_F(ProgramsLive, WithoutSysBlockTheDisksCannotBeListed)
{
    ASSERT_EQ(::mount("tmpfs", "/sys", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    errno = 0;
    EXPECT_EQ(zuv_get_disklist(), nullptr);
    EXPECT_EQ(errno, ENOENT);

    const std::string hint = " (no /sys/block: is sysfs mounted on /sys?)\n";
    const struct {
        const char *program, *err;
    } cases[] = {
        {DRIVESCAN, "drivescan: cannot list disks: No such file or directory"},
        {DRIVEREPORT, "drivereport: cannot list disks: No such file or directory"},
        {LIST_DISKS, "list_disks: cannot list disks: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        Outcome r = run(tree_, c.program);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + (c.program == std::string(LIST_DISKS) ? std::string("\n") : hint));
        EXPECT_EQ(r.status, 1);
    }
    ::umount2("/sys", MNT_DETACH); // the namespace is the process's, the next test's too
}

// The kernel escapes only blank, tab, newline and backslash in mountinfo:
// ESC and BEL come through as they are. The record gives the true path; the
// example prints it escaped, as lsblk does, and keeps the locale's printable
// characters.
TEST_F(ProgramsLive, AMountPathHoldingTerminalControlsIsEscapedByTheExample)
{
    if (!zu::test::make_ext4(tree_, "ext4.img"))
        GTEST_SKIP() << "cannot make an ext4 image (mkfs.ext4)";
    auto node = command_output("losetup -f --show '" + tree_.path("ext4.img") + "' 2>/dev/null");
    if (!node || node->size() < 2)
        GTEST_SKIP() << "cannot attach a loop device";
    const std::string device = node->substr(0, node->size() - 1);
    const std::string name = device.substr(device.rfind('/') + 1);
    const std::string dir = "t\x1b]0;owned\x07\nnext \xc3\xa9 \\x41 \\y";
    tree_.dir(dir);
    const std::string path = tree_.path(dir);
    bool mounted = false;
    int mount_errno = 0;
    // udevd, when it runs for another program, may hold the new device open
    // for a moment (a rescan of its partitions).
    for (int attempt = 0; attempt < 100 && !mounted; ++attempt) {
        mounted = ::mount(device.c_str(), path.c_str(), "ext4", 0, nullptr) == 0;
        mount_errno = errno;
        if (!mounted && mount_errno != EBUSY)
            break;
        if (!mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (mounted) {
        zuv_diskinfo *info = zuv_get_diskinfo(name.c_str());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mounted, 1);
        EXPECT_STREQ(info->mount_path, path.c_str()) << "the record keeps the path as it is";
        zuv_free_diskinfo(info);

        const std::string escaped = tree_.root() + "/t\\x1b]0;owned\\x07\\x0anext \xc3\xa9 \\x5cx41 \\y";
        // The example takes a record of every disk it lists: of this one alone.
        const std::vector<std::string> own{name};
        Outcome r = run(tree_, LIST_DISKS, "LC_ALL=C.UTF-8", &own);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\n" + name + " "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" " + escaped + "\n"), std::string::npos) << r.out;
        for (char c : r.out)
            EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
                << "a control byte printed raw: " << static_cast<int>(c);
        // Outside a UTF-8 locale the two bytes of the accent are escaped too.
        r = run(tree_, LIST_DISKS, "LC_ALL=C", &own);
        EXPECT_NE(r.out.find("next \\xc3\\xa9 "), std::string::npos) << r.out;
    }
    ::umount2(path.c_str(), MNT_DETACH);
    // Only while the device still reads our image: another program may have
    // taken the number once it was free.
    if (command_output("losetup --noheadings --output BACK-FILE " + device) == tree_.path("ext4.img") + "\n")
        command_output("losetup -d " + device);
    ASSERT_TRUE(mounted) << std::strerror(mount_errno);
}

// ZUDISKINFO_DEBUG traces each record on standard error, one line a field
// naming its source; what every program writes on standard output is the
// same byte for byte. drivescan takes no record, so it traces nothing; a
// word the library does not know is named once.
TEST_F(ProgramsLive, TheDebugTraceLeavesStandardOutputAsItIs)
{
    if (!zu::test::make_ext4(tree_, "ext4.img"))
        GTEST_SKIP() << "cannot make an ext4 image (mkfs.ext4)";
    zu::test::OwnLoopDevice loop(tree_.path("ext4.img"));
    if (!loop.attached())
        GTEST_SKIP() << "cannot attach a loop device";
    const std::vector<std::string> own{loop.name()};
    const std::string prefix = "zudiskinfo: " + loop.name() + ": ";
    for (const char *program : {DRIVESCAN, DRIVEREPORT, LIST_DISKS, SYSFACTS}) {
        SCOPED_TRACE(program);
        const Outcome plain = run(tree_, program, "", &own);
        const Outcome traced = run(tree_, program, "ZUDISKINFO_DEBUG=all", &own);
        const Outcome unknown = run(tree_, program, "ZUDISKINFO_DEBUG=bogus", &own);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(traced.out, plain.out);
        EXPECT_EQ(traced.status, 0);
        EXPECT_EQ(unknown.out, plain.out);
        if (program == std::string(DRIVESCAN)) {
            EXPECT_EQ(traced.err, "");
        } else {
            EXPECT_NE(traced.err.find(prefix + "name=" + loop.name() + " from "), std::string::npos) << traced.err;
            EXPECT_NE(traced.err.find(prefix + "format=ext4 from "), std::string::npos) << traced.err;
            std::size_t lines = 0;
            for (std::size_t at = 0; at < traced.err.size(); ++lines) {
                EXPECT_EQ(traced.err.compare(at, prefix.size(), prefix), 0) << traced.err.substr(at, 80);
                at = traced.err.find('\n', at);
                at = at == std::string::npos ? traced.err.size() : at + 1;
            }
            EXPECT_EQ(lines % 16, 0u) << "sixteen lines a record:\n" << traced.err;
        }
        EXPECT_EQ(unknown.err, program == std::string(DRIVESCAN)
                                   ? ""
                                   : "zudiskinfo: ZUDISKINFO_DEBUG: \"bogus\" is no word it knows, ignored "
                                     "(ZUDISKINFO_DEBUG=help lists them)\n");
    }
}

} // namespace
