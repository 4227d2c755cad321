// SPDX-License-Identifier: MIT
// The real library against mounts that change: each record is the mount
// table of its moment, though the library keeps the parsed table between
// calls. Root only (a loop device, mounts; private_loop_device.h).
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "denied_calls.h"
#include "private_loop_device.h"

namespace {

using zu::test::command_output;
using zu::test::mount_ext4;
using zu::test::mount_state;

using MountChanges = zu::test::PrivateLoopDevice;

TEST_F(MountChanges, EveryMountAndUnmountBetweenCallsIsSeen)
{
    EXPECT_EQ(mount_state(name_), "");
    mount_at("a");
    EXPECT_EQ(mount_state(name_), at("a"));
    EXPECT_EQ(mount_state(name_), at("a")) << "the kept table, asked again";
    mount_at("b");
    EXPECT_EQ(mount_state(name_), at("a")) << "the first mount of the whole file system";
    unmount("a");
    EXPECT_EQ(mount_state(name_), at("b"));
    unmount("b");
    EXPECT_EQ(mount_state(name_), "");
}

// A descriptor of the mount table shows the namespace it was opened in,
// whose notice says nothing of mounts in another.
TEST_F(MountChanges, ANewMountNamespaceIsSeen)
{
    EXPECT_EQ(mount_state(name_), "");
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    mount_at("a");
    EXPECT_EQ(mount_state(name_), at("a"));
}

// A child shares its parent's open descriptor: had it taken the change
// notice, the parent would keep a stale table.
TEST_F(MountChanges, AChildAfterForkLeavesItsParentTheNotice)
{
    EXPECT_EQ(mount_state(name_), "");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool mounted = mount_ext4(node_, at("a"));
        ::_exit(mounted && mount_state(name_) == at("a") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's own record was wrong";
    EXPECT_EQ(mount_state(name_), at("a"));
}

// A seccomp profile denying poll(2), as container runtimes may apply: no
// change notice can be asked, yet every record is true, mounted or not, and
// none is NULL (with EAGAIN, "kept changing", a caller retrying would loop).
TEST_F(MountChanges, RecordsAreTrueWithPollDenied)
{
    mount_at("a");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!zu::test::deny_poll())
            ::_exit(2);
        for (int call = 0; call < 3; ++call)
            if (mount_state(name_) != at("a"))
                ::_exit(3);
        if (::umount(at("a").c_str()) != 0)
            ::_exit(2);
        for (int call = 0; call < 3; ++call)
            if (mount_state(name_) != "")
                ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no seccomp filter or unmount, 3: a record of the mounted device "
                                         "was wrong or NULL, 4: one of it unmounted";
}

// Threads take records while the device is mounted and unmounted: a call
// that began and ended with no change under way gives the state of then.
TEST_F(MountChanges, ThreadsCallingDuringMountsSeeEachSettledState)
{
    // Even: settled (mounted when the half is odd); odd: a change under way.
    std::atomic<unsigned> phase{0};
    std::atomic<bool> done{false};
    std::atomic<unsigned> checked{0};
    std::atomic<unsigned> wrong{0};
    std::string first_wrong;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!done.load()) {
                const unsigned before = phase.load();
                const std::string state = mount_state(name_);
                if (before % 2 != 0 || phase.load() != before)
                    continue;
                const std::string expected = (before / 2) % 2 == 1 ? at("a") : "";
                checked.fetch_add(1);
                if (state != expected && wrong.fetch_add(1) == 0)
                    first_wrong = "phase " + std::to_string(before) + ": \"" + state + "\", expected \"" + expected + "\"";
            }
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (unsigned change = 0; change < 400 && std::chrono::steady_clock::now() < until; ++change) {
        phase.fetch_add(1);
        if (change % 2 == 0)
            mount_at("a");
        else
            unmount("a");
        phase.fetch_add(1);
        // Let a call or so run in the settled state, however slow a call is
        // here (a sanitizer build, a loaded machine), within a bound.
        const unsigned seen = checked.load();
        const auto settled_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        do
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (checked.load() == seen && std::chrono::steady_clock::now() < settled_until);
    }
    done.store(true);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_GT(checked.load(), 0u) << "no call ran between two changes";
    EXPECT_EQ(wrong.load(), 0u) << first_wrong;
}

// The table of a container host: over 16 MiB of long mount points before
// the device's line (2,300 stacked bind mounts of a directory whose path is
// about 3.8 KB). Made in a child's namespace, which ends with it.
TEST_F(MountChanges, ADeviceMountedAfterSixteenMebibytesOfTableIsSeen)
{
    std::string long_dir = at("long");
    while (long_dir.size() < 3800)
        long_dir += "/" + std::string(200, 'd');
    ASSERT_TRUE(command_output("mkdir -p " + long_dir));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(2);
        for (int i = 0; i < 2300; ++i)
            if (::mount(long_dir.c_str(), long_dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(3);
        struct stat st {};
        auto table = command_output("wc -c < /proc/self/mountinfo");
        if (!table || std::stoull(*table) <= 16u * 1024 * 1024)
            ::_exit(4);
        if (!mount_ext4(node_, at("a")) || ::stat(at("a").c_str(), &st) != 0)
            ::_exit(5);
        ::_exit(mount_state(name_) == at("a") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the record missed the mount; 2-5: the set-up failed";
}

} // namespace
