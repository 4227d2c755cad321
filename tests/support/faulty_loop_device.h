// SPDX-License-Identifier: MIT
#pragma once

// A disk of the test's own whose reads pass, stall or fail as the test says:
// a read-only loop device over the file `media` of faulty_media (a FUSE file
// system serving an image, faulty_media.c). Root only, and only where
// faulty_media was built (libfuse3); skip_reason() says why not.

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "command_output.h"
#include "fixture_tree.h"
#include "images.h"

namespace zu::test {

// For a test of the library's own probe of such a disk: the test process in
// a mount namespace of its own whose /run/udev is an empty tmpfs, so that
// nothing udevd wrote of the device answers for its media. "" when done,
// else why not, for the test to skip saying so.
inline std::string without_udev_entries()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("no private mount namespace here: ") + std::strerror(errno);
    if (::access("/run/udev", F_OK) == 0 && ::mount("zu-test", "/run/udev", "tmpfs", 0, nullptr) != 0)
        return std::string("cannot hide /run/udev: ") + std::strerror(errno);
    return "";
}

class FaultyLoopDevice {
public:
    // Serves the image `image` (a file in `tree`), its reads answered as
    // `mode` says ("pass", "stall", "fail"), a stalled one after
    // `stall_seconds` at most.
    FaultyLoopDevice(FixtureTree &tree, const std::string &image, const char *mode, unsigned stall_seconds = 30)
        : mountpoint_(tree.path("faulty-media"))
    {
        if (::geteuid() != 0) {
            skip_reason_ = "needs root: attaches a loop device over a FUSE file";
            return;
        }
        if (!*ZU_FAULTY_MEDIA) {
            skip_reason_ = "faulty_media not built: libfuse3 (libfuse3-dev) is missing";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            skip_reason_ = "no /dev/fuse here";
            return;
        }
        tree.dir("faulty-media");
        // Attached while its reads pass: losetup reads nothing, but whatever
        // the kernel or udevd reads at once is then not held up.
        if (!run_quietly(std::string(ZU_FAULTY_MEDIA) + " --mode=pass --stall=" + std::to_string(stall_seconds) + " '" +
                         tree.path(image) + "' '" + mountpoint_ + "'")) {
            skip_reason_ = "cannot mount faulty_media (FUSE)";
            return;
        }
        mounted_ = true;
        auto node = command_output("losetup -r -f --show '" + mountpoint_ + "/media' 2>/dev/null");
        if (!node || node->size() < 2) {
            skip_reason_ = "cannot attach a loop device over a FUSE file";
            return;
        }
        node_ = node->substr(0, node->size() - 1);
        name_ = node_.substr(node_.rfind('/') + 1);
        set_mode(mode);
    }

    FaultyLoopDevice(const FaultyLoopDevice &) = delete;
    FaultyLoopDevice &operator=(const FaultyLoopDevice &) = delete;

    ~FaultyLoopDevice()
    {
        if (!mounted_)
            return;
        // Stalled reads are let go first, so that nothing waits on them.
        set_mode("pass");
        if (!name_.empty() && still_ours())
            run_quietly("losetup -d " + node_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (::umount2(mountpoint_.c_str(), 0) == 0 || errno == EINVAL || errno == ENOENT)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::umount2(mountpoint_.c_str(), MNT_DETACH);
    }

    const std::string &skip_reason() const { return skip_reason_; }
    // "/dev/loop7" and "loop7".
    const std::string &node() const { return node_; }
    const std::string &name() const { return name_; }

    // From the next read on. What the device's own cache holds is dropped,
    // so that a read is the media's, not a copy made while it passed.
    void set_mode(const char *mode)
    {
        {
            std::ofstream out(mountpoint_ + "/mode");
            out << mode << '\n';
        }
        if (!node_.empty()) {
            const int fd = ::open(node_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                ::ioctl(fd, BLKFLSBUF, 0);
                ::close(fd);
            }
        }
    }

private:
    // Whether the loop device still reads our file: another program may have
    // detached it and attached its own under the same number.
    bool still_ours() const
    {
        std::ifstream backing("/sys/block/" + name_ + "/loop/backing_file");
        std::string file;
        std::getline(backing, file);
        return file == mountpoint_ + "/media";
    }

    std::string mountpoint_;
    std::string node_;
    std::string name_;
    std::string skip_reason_;
    bool mounted_ = false;
};

} // namespace zu::test
