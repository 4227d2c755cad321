// SPDX-License-Identifier: MIT
// make_record() of a real loop device through the live sources, libudev and
// libblkid, with every file operation and allocation of a call failed in
// turn (make_record_under_faults.h): the allocations inside libudev and
// libblkid fail too, where an answer of theirs may not be told from their
// failure. The udev database is one the test writes (a tmpfs on /run in a
// private mount namespace, with /dev a tmpfs holding the device's node and
// the links udev would have made): an entry left from earlier media, one
// of the media the device holds, and none. Root only; skipped elsewhere.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "fixture_mount_table.h"
#include "make_record_under_faults.h"
#include "private_loop_device.h"
#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"
#include "zudiskinfo/bounded_probe.h"

namespace {

using LiveFaults = zu::test::PrivateLoopDevice;

// The live sources, made afresh for each call as the library makes them:
// the probe reads on a thread of its own, which works in the call's fault
// scope.
zu::zudiskinfo::PendingReads pending_reads;

struct LiveSources {
    std::unique_ptr<zu::disksources::UdevDatabase> udev;
    std::unique_ptr<zu::disksources::SignatureProbe> signatures;
    std::unique_ptr<zu::disksources::MountTable> mounts;

    explicit LiveSources(const std::shared_ptr<const zu::fs::Dir> &root)
        : udev(zu::disksources::open_udev_database(*root)),
          signatures(zu::zudiskinfo::make_bounded_probe(root, pending_reads)),
          mounts(zu::test::make_unkept_mount_table(*root))
    {
    }
    zu::zudiskinfo::FactSources get() { return {*udev, *signatures, *mounts}; }
};

bool write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

TEST_F(LiveFaults, NoFalseFactWhereLibudevOrLibblkidFail)
{
    struct stat device {};
    ASSERT_EQ(::stat(node_.c_str(), &device), 0);
    std::ifstream diskseq_file("/sys/class/block/" + name_ + "/diskseq");
    unsigned long long diskseq = 0;
    if (!(diskseq_file >> diskseq))
        GTEST_SKIP() << "the kernel numbers no media (diskseq, Linux 5.15)";
    // The test's own /run and /dev, in the test's own mount namespace.
    for (const char *dir : {"/run", "/dev"})
        ASSERT_EQ(::mount("zu-test", dir, "tmpfs", 0, nullptr), 0) << dir << ": " << std::strerror(errno);
    struct Unmount {
        ~Unmount()
        {
            ::umount2("/dev", MNT_DETACH);
            ::umount2("/run", MNT_DETACH);
        }
    } unmount;
    ASSERT_EQ(::mknod(node_.c_str(), S_IFBLK | 0600, device.st_rdev), 0);
    for (const char *dir : {"/run/udev", "/run/udev/data", "/dev/disk", "/dev/disk/by-diskseq"})
        ASSERT_EQ(::mkdir(dir, 0755), 0) << dir;
    const std::string now = std::to_string(diskseq), before = std::to_string(diskseq - 1);
    ASSERT_EQ(::symlink(("../../" + name_).c_str(), ("/dev/disk/by-diskseq/" + now).c_str()), 0);
    const std::string entry =
        "/run/udev/data/b" + std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev));
    // What udev writes for the ext4 the device holds, and for vfat media
    // before it.
    const std::string ext4_entry = std::string("I:1700000000000000\nE:ID_FS_TYPE=ext4\nE:ID_FS_VERSION=1.0\n") +
                                   "E:ID_FS_UUID=" + zu::test::ext4_uuid + "\nE:ID_FS_USAGE=filesystem\nG:systemd\n";
    const std::string vfat_entry = "I:1700000000000000\nE:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT16\n"
                                   "E:ID_FS_UUID=0BAD-F00D\nE:ID_FS_USAGE=filesystem\nG:systemd\n";
    struct Case {
        const char *what;
        std::string entry; // none when empty
        zuv_disk_format format;
        const char *uuid;
    };
    const Case cases[] = {
        {"an entry left from earlier media", "S:disk/by-diskseq/" + before + "\n" + vfat_entry, DISK_FMT_EXT4,
         zu::test::ext4_uuid},
        {"the entry of the media", "S:disk/by-diskseq/" + now + "\n" + ext4_entry, DISK_FMT_EXT4, zu::test::ext4_uuid},
        {"no entry", "", DISK_FMT_EXT4, zu::test::ext4_uuid},
    };
    auto opened = zu::fs::Dir::open("/");
    ASSERT_TRUE(opened);
    const auto root = std::make_shared<const zu::fs::Dir>(std::move(*opened));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(entry.c_str());
        if (!c.entry.empty()) {
            ASSERT_TRUE(write_file(entry, c.entry));
        }
        {
            LiveSources sources(root);
            auto record = zu::zudiskinfo::make_record(*root, name_, sources.get());
            ASSERT_TRUE(record) << std::strerror(record.error());
            EXPECT_EQ(record->format, c.format) << "without faults";
            EXPECT_EQ(record->uuid.value_or("(null)"), c.uuid) << "without faults";
        }
        EXPECT_TRUE(zu::test::expect_only_true_facts_under_faults_of(*root, name_, [&] { return LiveSources(root); }));
    }

    // The faults reach the probe on its own thread: an open of the device
    // that fails there leaves the media unknown.
    zu::test::Fault denied;
    denied.on = zu::test::Fault::Path;
    denied.error = EACCES;
    denied.path_suffix = "dev/" + name_;
    zu::test::FaultScope scope(denied);
    LiveSources sources(root);
    auto record = zu::zudiskinfo::make_record(*root, name_, sources.get());
    ASSERT_TRUE(record) << std::strerror(record.error());
    EXPECT_EQ(scope.failed(), 1u);
    EXPECT_EQ(record->format, DISK_FMT_UNKNOW);
    EXPECT_FALSE(record->uuid);
}

} // namespace
