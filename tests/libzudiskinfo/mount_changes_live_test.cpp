// SPDX-License-Identifier: MIT
// The real library against mounts that change: each record is the mount
// table of its moment, though the library keeps the parsed table between
// calls. Root only (a loop device, mounts); each test process works in a
// private mount namespace of its own, so nothing is mounted where other
// programs look, and uses only the loop device it attached.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_output.h"
#include "fixture_tree.h"
#include "libzudiskinfo.h"

namespace {

using zu::test::command_output;

// What a record says of the device's mount: "" when not mounted, the path
// when mounted, "no record" when there is none.
std::string mount_state(const std::string &name)
{
    zuv_diskinfo *info = zuv_get_diskinfo(name.c_str());
    if (!info)
        return "no record";
    std::string state = info->mounted ? std::string(info->mount_path ? info->mount_path : "(null)") : "";
    zuv_free_diskinfo(info);
    return state;
}

// mount(2) of `node` at `dir` as ext4. EBUSY is waited out: udevd, when it
// runs for another program, may hold the device open exclusively for a
// moment after an unmount (a rescan of its partitions).
bool mount_ext4(const std::string &node, const std::string &dir)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::mount(node.c_str(), dir.c_str(), "ext4", 0, nullptr) == 0)
            return true;
        if (errno != EBUSY)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class MountChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: attaches a loop device and mounts it";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
        image_ = tree_.path("ext4.img");
        if (!command_output("truncate -s 8M " + image_ + " && mkfs.ext4 -q -F " + image_ + " 2>&1"))
            GTEST_SKIP() << "cannot make an ext4 image (mkfs.ext4)";
        auto node = command_output("losetup -f --show " + image_ + " 2>/dev/null");
        if (!node || node->size() < 2)
            GTEST_SKIP() << "cannot attach a loop device";
        node_ = node->substr(0, node->size() - 1);
        name_ = node_.substr(node_.rfind('/') + 1);
        for (const char *dir : {"a", "b"})
            tree_.dir(dir);
    }

    void TearDown() override
    {
        for (const char *dir : {"b", "a", "b", "a"})
            ::umount2(tree_.path(dir).c_str(), MNT_DETACH);
        // Only while the device still reads our image: another program may
        // have taken the number once it was free.
        if (!node_.empty() &&
            command_output("losetup --noheadings --output BACK-FILE " + node_) == image_ + "\n")
            command_output("losetup -d " + node_);
    }

    void mount_at(const std::string &dir) const
    {
        ASSERT_TRUE(mount_ext4(node_, tree_.path(dir))) << std::strerror(errno);
    }
    void unmount(const std::string &dir) const
    {
        ASSERT_EQ(::umount(tree_.path(dir).c_str()), 0) << std::strerror(errno);
    }
    std::string at(const std::string &dir) const { return tree_.path(dir); }

    zu::test::FixtureTree tree_;
    std::string image_, node_, name_;
};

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
                    first_wrong = "phase " + std::to_string(before) + ": \"" + state + "\", expected \"" +
                                  expected + "\"";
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
