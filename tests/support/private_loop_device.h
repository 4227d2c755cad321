// SPDX-License-Identifier: MIT
#pragma once

// For the live tests of the real library against mounts: the test process
// in a private mount namespace of its own, so that nothing is mounted where
// other programs look, and a loop device of its own over an ext4 image
// (ext4_uuid, images.h), with the directories a and b to mount it at. Root
// only; skipped with the reason elsewhere.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "command_output.h"
#include "fixture_tree.h"
#include "images.h"
#include "libzudiskinfo.h"

namespace zu::test {

// What a record says of the device's mount: "" when not mounted, the path
// when mounted, "no record" when there is none.
inline std::string mount_state(const std::string &name)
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
inline bool mount_ext4(const std::string &node, const std::string &dir)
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

class PrivateLoopDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: attaches a loop device and mounts it";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
        image_ = tree_.path("ext4.img");
        if (!have_image_tools() || !make_ext4(tree_, "ext4.img"))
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
        if (!node_.empty() && command_output("losetup --noheadings --output BACK-FILE " + node_) == image_ + "\n")
            command_output("losetup -d " + node_);
    }

    void mount_at(const std::string &dir) const { ASSERT_TRUE(mount_ext4(node_, tree_.path(dir))) << std::strerror(errno); }
    void unmount(const std::string &dir) const { ASSERT_EQ(::umount(tree_.path(dir).c_str()), 0) << std::strerror(errno); }
    std::string at(const std::string &dir) const { return tree_.path(dir); }

    FixtureTree tree_;
    std::string image_, node_, name_;
};

} // namespace zu::test
