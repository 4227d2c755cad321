// SPDX-License-Identifier: MIT
// The real library called by programs of every shape: a thread with a view
// of the mounts of its own, a child forked while other threads call, a
// child in a new pid namespace, a caller that closes every descriptor, a
// caller in a chroot, a /dev that is not the kernel's. Each call describes
// the caller's own view at its moment, though the library keeps state
// between calls. Root only (private_loop_device.h); what must not touch the
// test process itself (a chroot, closed descriptors) runs in a child.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "private_loop_device.h"

namespace {

using zu::test::command_output;
using zu::test::mount_ext4;
using zu::test::mount_state;

using CallersView = zu::test::PrivateLoopDevice;

// `body` in a child made by fork(2), killed by SIGALRM after `seconds`: its
// exit status, or 128 and the signal that ended it.
int in_child(const std::function<int()> &body, unsigned seconds = 20)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    if (child < 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `body` on a thread of its own, joined.
template <typename Body>
void on_thread(Body body)
{
    std::thread(body).join();
}

// A thread of its own mount namespace (unshare(CLONE_FS | CLONE_NEWNS)),
// one that joins that namespace (setns(2)) and one in its own root
// (chroot(2) after unshare(CLONE_FS)), as Go programs and container runtimes
// have on locked threads: each gets its own table, the main thread its own.
TEST_F(CallersView, AThreadWithAViewOfItsOwnGetsItsOwnTable)
{
    EXPECT_EQ(mount_state(name_), "");

    int namespace_fd = -1;
    std::string in_own_namespace;
    on_thread([&] {
        if (::unshare(CLONE_FS | CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mount_ext4(node_, at("a")))
            return;
        in_own_namespace = mount_state(name_);
        namespace_fd = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    });
    ASSERT_GE(namespace_fd, 0) << "the thread could not make a namespace of its own";
    EXPECT_EQ(in_own_namespace, at("a"));
    EXPECT_EQ(mount_state(name_), "") << "the main thread's namespace has no such mount";

    std::string joined;
    on_thread([&] {
        if (::unshare(CLONE_FS) == 0 && ::setns(namespace_fd, CLONE_NEWNS) == 0)
            joined = mount_state(name_);
    });
    ::close(namespace_fd);
    EXPECT_EQ(joined, at("a")) << "after setns(2)";
    EXPECT_EQ(mount_state(name_), "");

    // A root of its own: the tree, with the kernel's file systems in it.
    for (const char *dir : {"proc", "sys"}) {
        tree_.dir(dir);
        ASSERT_EQ(::mount(("/" + std::string(dir)).c_str(), tree_.path(dir).c_str(), nullptr, MS_BIND, nullptr), 0);
    }
    mount_at("b");
    std::string chrooted;
    on_thread([&] {
        if (::unshare(CLONE_FS) == 0 && ::chroot(tree_.root().c_str()) == 0 && ::chdir("/") == 0)
            chrooted = mount_state(name_);
    });
    EXPECT_EQ(chrooted, "/b") << "the path below the thread's own root";
    EXPECT_EQ(mount_state(name_), at("b"));
    for (const char *dir : {"proc", "sys"})
        ::umount2(tree_.path(dir).c_str(), MNT_DETACH);
}

// proc/self is the thread-group leader: once it has left (pthread_exit(3)),
// another thread's call still has its own table.
TEST_F(CallersView, AThreadOutlivingTheMainThreadStillGetsItsTable)
{
    mount_at("a");
    struct Call {
        std::string name, expected;
    };
    static Call call;
    call = {name_, at("a")};
    const int status = in_child([] {
        pthread_t caller;
        if (::pthread_create(
                &caller, nullptr,
                [](void *) -> void * {
                    ::usleep(100 * 1000); // the main thread is gone by then
                    const std::string first = mount_state(call.name), second = mount_state(call.name);
                    ::_exit(first == call.expected && second == call.expected ? 0 : 1);
                },
                nullptr) != 0)
            return 2;
        // What pthread_exit() does to the kernel's task, without unwinding
        // through the test's frames: the leader ends, the process goes on.
        ::syscall(SYS_exit, 0);
        return 2;
    });
    EXPECT_EQ(status, 0) << "1: a wrong record; 2: no thread";
}

// Children forked while eight threads keep calling: none may wait for ever
// on a lock a parent thread held at the fork, and each reads its own table.
TEST_F(CallersView, ChildrenForkedWhileThreadsCallNeverHang)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own allocator takes no care of fork(): a child of a thread that held its "
                    "lock at the fork hangs in its malloc, whatever the library does";
#endif
    mount_at("a");
    const std::string expected = at("a");
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            while (!done.load())
                mount_state(name_);
        });
    int hung = 0, wrong = 0;
    for (int i = 0; i < 500; ++i) {
        const int status = in_child([&] { return mount_state(name_) == expected ? 0 : 1; }, 2);
        hung += status == 128 + SIGALRM;
        wrong += status != 0 && status != 128 + SIGALRM;
    }
    done.store(true);
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(hung, 0) << "children of 500 that hung";
    EXPECT_EQ(wrong, 0) << "children of 500 with a wrong record";
}

// A pid-1 process and a child it clones into a pid namespace of its own
// (clone(2) itself, which runs no fork handler) both see getpid() == 1; the
// child must not take the change notice of the descriptor they share, or
// its parent would keep a table from before its own mount.
TEST_F(CallersView, AChildWithTheSamePidLeavesItsParentTheNotice)
{
    const std::string node = node_, a = at("a");
    const auto parent = [&] { // pid 1 of a new pid namespace
        if (::getpid() != 1 || mount_state(name_) != "")
            return 2;
        int go[2];
        if (::pipe(go) != 0)
            return 2;
        const long child = ::syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (child == 0) {
            char byte;
            if (::getpid() != 1 || ::read(go[0], &byte, 1) != 1)
                ::_exit(2);
            ::_exit(mount_state(name_) == a ? 0 : 3);
        }
        if (child < 0 || !mount_ext4(node, a) || ::write(go[1], "x", 1) != 1)
            return 2;
        int child_status = 0;
        if (::waitpid(static_cast<pid_t>(child), &child_status, 0) != child || !WIFEXITED(child_status) ||
            WEXITSTATUS(child_status) != 0)
            return 4;
        return mount_state(name_) == a ? 0 : 1;
    };
    // The namespace is made in a child, whose next child is its pid 1.
    const int status = in_child([&] { return ::unshare(CLONE_NEWPID) != 0 ? 5 : in_child(parent); });
    if (status == 5)
        GTEST_SKIP() << "no pid namespace here";
    EXPECT_EQ(status, 0) << "1: the parent missed its own mount; 2: set-up; 4: the child's record was wrong";
}

// A caller that closes every descriptor from 3 up, then opens files of its
// own on those numbers: the library neither takes the caller's file for
// its table's nor closes it.
TEST_F(CallersView, ACallerThatClosedItsDescriptorsKeepsItsFiles)
{
    const std::string a = at("a"), b = at("b"), files = tree_.path("caller");
    const int status = in_child([&] {
        if (mount_state(name_) != "")
            return 2;
        // The number of the library's descriptor, which the caller's own
        // files are to take.
        int kept = -1;
        for (int fd = 3; fd < 1024 && kept < 0; ++fd) {
            char target[256] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strstr(target, "mountinfo"))
                kept = fd;
        }
        if (kept < 0)
            return 2;
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        std::vector<int> own;
        for (int i = 0; own.empty() || own.back() < kept; ++i) {
            own.push_back(::open((files + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            if (own.back() < 0)
                return 2;
        }
        if (!mount_ext4(node_, a) || mount_state(name_) != a)
            return 1;
        if (!mount_ext4(node_, b) || ::umount(a.c_str()) != 0 || mount_state(name_) != b)
            return 1;
        for (int fd : own)
            if (::write(fd, "x", 1) != 1)
                return 3;
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: a mount was missed; 3: the library closed a caller's file; 2: set-up";
}

// chroot(2) into a recursive bind mount of "/", whose root has the device
// and inode of "/": paths are those below the new root.
TEST_F(CallersView, AChrootIntoABindOfTheRootGetsPathsBelowIt)
{
    const std::string bound = tree_.path("bound"), b = at("b");
    tree_.dir("bound");
    const int status = in_child([&] {
        if (mount_state(name_) != "")
            return 2;
        struct stat old_root {
        }, new_root{};
        if (::stat("/", &old_root) != 0 || ::mount("/", bound.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::chroot(bound.c_str()) != 0 || ::chdir("/") != 0 || ::stat("/", &new_root) != 0)
            return 2;
        if (new_root.st_dev != old_root.st_dev || new_root.st_ino != old_root.st_ino)
            return 2; // not the case to test: the root's device and inode tell it
        if (!mount_ext4(node_, b))
            return 2;
        return mount_state(name_) == b ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: the path below the old root; 2: set-up";
}

// A /dev of its own (a tmpfs, as in a container) holding a copy of an image
// under the device's name: the record is the device's, never the image's.
TEST_F(CallersView, ARegularFileAtTheNodeIsNotTheDevice)
{
    struct stat device {};
    ASSERT_EQ(::stat(node_.c_str(), &device), 0);
    if (::access(("/run/udev/data/b" + std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev)))
                     .c_str(),
                 F_OK) == 0)
        GTEST_SKIP() << "udev has an entry for the device: the record comes from it, not from a probe";
    ASSERT_TRUE(zu::test::make_image(tree_, "vfat.img", 8, "mkfs.vfat -i 0badf00d {}"));
    ASSERT_EQ(::mount("zu-dev", "/dev", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    struct Unmount {
        ~Unmount() { ::umount2("/dev", MNT_DETACH); }
    } unmount_dev;
    const auto record = [&] {
        zuv_diskinfo *info = zuv_get_diskinfo(name_.c_str());
        std::pair<zuv_disk_format, std::string> seen{DISK_FMT_UNKNOW, "no record"};
        if (info) {
            seen = {info->format, info->uuid ? info->uuid : "(null)"};
            zuv_free_diskinfo(info);
        }
        return seen;
    };
    ASSERT_TRUE(command_output("cp " + tree_.path("vfat.img") + " " + node_));
    const auto copied = record();
    EXPECT_NE(copied.first, DISK_FMT_VFAT);
    EXPECT_EQ(copied.second, "(null)") << "the image's UUID is 0BAD-F00D";

    ASSERT_EQ(::unlink(node_.c_str()), 0);
    ASSERT_EQ(::mknod(node_.c_str(), S_IFBLK | 0600, device.st_rdev), 0);
    const auto own = record();
    EXPECT_EQ(own.first, DISK_FMT_EXT4);
    EXPECT_EQ(own.second, zu::test::ext4_uuid);
}

} // namespace
