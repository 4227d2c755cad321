// SPDX-License-Identifier: MIT
// The C boundary of the real library on the live system: errno on a NULL
// record, untouched on a record returned (of a disk of the test's own).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fault_injection.h"
#include "fixture_tree.h"
#include "libzudiskinfo.h"
#include "own_devices.h"

namespace {

// errno after a call that returned NULL; fails the test on a record.
int errno_of_null(const char *name)
{
    errno = 0;
    zuv_diskinfo *info = zuv_get_diskinfo(name);
    const int error = errno;
    EXPECT_EQ(info, nullptr) << (name ? name : "(null)");
    zuv_free_diskinfo(info);
    return error;
}

TEST(CApi, NullRecordSaysWhyInErrno)
{
    for (const char *name : {"", ".", "..", "/", "../../etc/passwd", "sda/../sda", "dev/sda"})
        EXPECT_EQ(errno_of_null(name), EINVAL) << '"' << name << '"';
    EXPECT_EQ(errno_of_null(nullptr), EINVAL);
    for (const char *name : {"zu-no-such-disk", "/etc/passwd", "/dev/null", "/zu-no-such-path"})
        EXPECT_EQ(errno_of_null(name), ENOENT) << name;

    // Longer than any file name or path can be: no accepted form. A path of a
    // component too long for a file names no device.
    const std::string longest_name(NAME_MAX, 'a'), long_name(NAME_MAX + 1, 'a');
    const std::string long_path = "/" + std::string(PATH_MAX - 1, 'a');
    EXPECT_EQ(errno_of_null(long_name.c_str()), EINVAL);
    EXPECT_EQ(errno_of_null(long_path.c_str()), EINVAL);
    EXPECT_EQ(errno_of_null(longest_name.c_str()), ENOENT);
    EXPECT_EQ(errno_of_null(("/dev/" + long_name).c_str()), ENOENT);
    EXPECT_EQ(errno_of_null(long_path.substr(0, PATH_MAX - 2).c_str()), ENOENT);
}

// A disk to take a record of: as root one of the test's own, over a blank
// image (the record probes it); another user takes one of the machine's it
// may not open, whose record reads no media (own_devices.h). "" when there
// is none.
class SomeDisk {
public:
    SomeDisk()
    {
        if (::geteuid() != 0) {
            const auto closed = zu::test::closed_machine_disks(1);
            name_ = closed.empty() ? "" : closed.front();
            return;
        }
        tree_.file("blank.img", std::string(1 << 20, '\0'));
        own_ = std::make_unique<zu::test::OwnLoopDevice>(tree_.path("blank.img"));
        name_ = own_->attached() ? own_->name() : "";
    }
    const std::string &name() const { return name_; }

private:
    zu::test::FixtureTree tree_;
    std::unique_ptr<zu::test::OwnLoopDevice> own_;
    std::string name_;
};

TEST(CApi, RecordLeavesErrnoAlone)
{
    const SomeDisk disk;
    if (disk.name().empty())
        GTEST_SKIP() << "no disk of the test's own (root attaches one) nor one this user may not open";
    errno = EXDEV; // a value no step of the call would leave behind
    zuv_diskinfo *info = zuv_get_diskinfo(disk.name().c_str());
    EXPECT_EQ(errno, EXDEV);
    ASSERT_NE(info, nullptr) << disk.name();
    zuv_free_diskinfo(info);
}

// With no descriptor left the root cannot be opened: neither a refused name
// nor a missing device, so EIO. In a child, whose limits do not matter after.
TEST(CApi, NoDescriptorsIsEio)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit none {
            0, 0
        };
        if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
            ::_exit(2);
        errno = 0;
        zuv_diskinfo *info = zuv_get_diskinfo("zu-no-such-disk");
        ::_exit(info == nullptr && errno == EIO ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not NULL with EIO, 2: could not set the limit";
}

// EAGAIN is kept for what kept changing, which a caller may ask again: a
// read that itself fails with EAGAIN (a required attribute, the mount
// table, a disk's slaves/) is a failure like any other, EIO. In a child,
// which starts with no mount table kept, so that its call reads one.
TEST(CApi, AReadFailingWithEagainIsEio)
{
    const SomeDisk disk;
    if (disk.name().empty())
        GTEST_SKIP() << "no disk of the test's own (root attaches one) nor one this user may not open";
    const std::string name = disk.name();
    const auto eagain_at = [](const char *suffix) {
        zu::test::Fault fault;
        fault.on = zu::test::Fault::Path;
        fault.error = EAGAIN;
        fault.path_suffix = suffix;
        return fault;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 0;
        for (const char *suffix : {"mountinfo", "size"}) {
            zu::test::FaultScope scope(eagain_at(suffix));
            errno = 0;
            zuv_diskinfo *info = zuv_get_diskinfo(name.c_str());
            failed = failed * 10 + (info || errno != EIO ? 1 : 0);
            zuv_free_diskinfo(info);
        }
        zu::test::FaultScope scope(eagain_at("slaves"));
        errno = 0;
        char **none = zuv_get_disklist();
        failed = failed * 10 + (none || errno != EIO ? 1 : 0);
        zuv_free_disklist(none);
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a read failing with EAGAIN did not give NULL with EIO";
}

// The debug trace of a NULL record says what failed inside, which errno
// cannot: a read failing with EMFILE is EIO to the caller, and EMFILE in the
// trace. In a child, whose first call reads ZUDISKINFO_DEBUG.
TEST(CApi, TheTraceOfANullRecordNamesTheFailureInside)
{
    const SomeDisk disk;
    if (disk.name().empty())
        GTEST_SKIP() << "no disk of the test's own (root attaches one) nor one this user may not open";
    const std::string name = disk.name();
    zu::test::FixtureTree tree;
    const std::string trace_path = tree.path("trace");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int trace = ::open(trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (trace < 0 || ::dup2(trace, STDERR_FILENO) < 0 || ::setenv("ZUDISKINFO_DEBUG", "record", 1) != 0)
            ::_exit(2);
        // The variable is read once in a process: where an earlier test of
        // this one read it unset, nothing is traced.
        zuv_free_diskinfo(zuv_get_diskinfo(""));
        if (::lseek(trace, 0, SEEK_END) == 0)
            ::_exit(3);
        if (::ftruncate(trace, 0) != 0 || ::lseek(trace, 0, SEEK_SET) != 0)
            ::_exit(2);
        zu::test::Fault fault;
        fault.on = zu::test::Fault::Path;
        fault.error = EMFILE;
        fault.path_suffix = "size";
        zu::test::FaultScope scope(fault);
        errno = 0;
        zuv_diskinfo *info = zuv_get_diskinfo(name.c_str());
        ::_exit(info == nullptr && errno == EIO ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "an earlier test of this process read ZUDISKINFO_DEBUG unset: run this one alone";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1: not NULL with EIO, 2: could not set the child up";
    std::ifstream in(trace_path);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "zudiskinfo: " + name + ": no record: " + std::strerror(EMFILE) + " (EMFILE)\n");
}

// Every allocation failing, the library's own (its C++ run-time takes from
// malloc), libudev's and libblkid's alike.
TEST(CApi, NoMemoryIsEnomem)
{
    char **list = zuv_get_disklist();
    ASSERT_NE(list, nullptr);
    const SomeDisk disk;
    const char *name = disk.name().empty() ? "zu-no-such-disk" : disk.name().c_str();
    zuv_diskinfo *info = nullptr;
    char **no_list = nullptr;
    int error = 0, list_error = 0;
    zu::test::Fault memory;
    memory.on = zu::test::Fault::Memory;
    {
        zu::test::FaultScope scope(memory);
        errno = 0;
        info = zuv_get_diskinfo(name);
        error = errno;
        errno = 0;
        no_list = zuv_get_disklist();
        list_error = errno;
    }
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(error, ENOMEM);
    EXPECT_EQ(no_list, nullptr);
    EXPECT_EQ(list_error, ENOMEM);
    zuv_free_diskinfo(info);
    zuv_free_disklist(no_list);
    zuv_free_disklist(list);
}

} // namespace
