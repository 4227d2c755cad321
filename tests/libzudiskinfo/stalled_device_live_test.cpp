// SPDX-License-Identifier: MIT
// The real library on a disk of the test's own whose reads stall or fail
// (FaultyLoopDevice): a record comes back within the library's bound, its
// media's facts unknown and every other fact true; a later call does not
// wait on the stalled read again; once the read returns the record is whole
// again. A child made meanwhile gets records; a process with such a read
// ends only once the read returns (the bound the library cannot keep); a
// caller on a thread stack of 16 KiB gets its record. Root only, in a
// mount namespace of the test's own whose empty /run/udev makes the library
// probe the device. On a library that waits for the device these take
// minutes, and fail at the test's timeout.

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "faulty_loop_device.h"
#include "fixture_tree.h"
#include "images.h"
#include "libzudiskinfo.h"
#include "process_threads.h"

#if defined(__SANITIZE_ADDRESS__)
// A child exits with a read still under way: LeakSanitizer, which stops
// every thread to look, would wait on the read, and the memory the read
// still needs is no leak.
namespace {
bool exiting_with_a_read_waiting = false;
}
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off()
{
    return exiting_with_a_read_waiting;
}
#endif

namespace {

// Longer than the test takes, so that only set_mode("pass") ends a stall.
constexpr unsigned stall_seconds = 120;

using zu::test::eventually;
using zu::test::thread_count;

// The fields of a record, NULL strings as nullopt.
struct Record {
    std::string name;
    uint64_t sectors = 0;
    uint32_t sector_size = 0;
    uint32_t partitions = 0;
    int16_t mounted = -1;
    zuv_disk_type type = DISK_TYPE_NONE;
    zuv_disk_interface_type interface = DISK_INTERFACE_NONE;
    zuv_disk_format format = DISK_FMT_NONE;
    zuv_disk_partition_type part_type = DISK_PART_UNKNOW;
    std::optional<std::string> uuid;
};

std::optional<Record> record_of(const std::string &name)
{
    zuv_diskinfo *info = zuv_get_diskinfo(name.c_str());
    if (!info)
        return std::nullopt;
    Record record{info->name,        info->sectors_num,
                  info->sector_size, info->partition_nums,
                  info->mounted,     info->disk_type,
                  info->inter_type,  info->format,
                  info->part_type,   info->uuid ? std::optional<std::string>(info->uuid) : std::nullopt};
    zuv_free_diskinfo(info);
    return record;
}

// Every fact that needs no read of the media is the same.
void expect_same_but_media(const Record &seen, const Record &whole)
{
    EXPECT_EQ(seen.name, whole.name);
    EXPECT_EQ(seen.sectors, whole.sectors);
    EXPECT_EQ(seen.sector_size, whole.sector_size);
    EXPECT_EQ(seen.partitions, whole.partitions);
    EXPECT_EQ(seen.mounted, whole.mounted);
    EXPECT_EQ(seen.type, whole.type);
    EXPECT_EQ(seen.interface, whole.interface);
    EXPECT_EQ(seen.part_type, whole.part_type);
}

void expect_media_unknown(const Record &seen)
{
    EXPECT_EQ(seen.format, DISK_FMT_UNKNOW);
    EXPECT_FALSE(seen.uuid);
}

class StalledDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: attaches a loop device over a FUSE file";
        if (const std::string why = zu::test::without_udev_entries(); !why.empty())
            GTEST_SKIP() << why;
        if (!zu::test::have_image_tools() || !zu::test::make_ext4(tree_, "ext4.img"))
            GTEST_SKIP() << "cannot make an ext4 image (mkfs.ext4)";
        device_.emplace(tree_, "ext4.img", "pass", stall_seconds);
        if (!device_->skip_reason().empty())
            GTEST_SKIP() << device_->skip_reason();
        auto whole = record_of(device_->name());
        ASSERT_TRUE(whole) << std::strerror(errno);
        ASSERT_EQ(whole->format, DISK_FMT_EXT4) << "the library did not probe the device";
        ASSERT_EQ(whole->uuid, zu::test::ext4_uuid);
        whole_ = *whole;
        threads_ = thread_count();
    }

    zu::test::FixtureTree tree_;
    std::optional<zu::test::FaultyLoopDevice> device_;
    Record whole_;
    std::size_t threads_ = 0;
};

TEST_F(StalledDevice, ItsMediaAreUnknownTheRestTrueAndItIsNotWaitedOnAgain)
{
    device_->set_mode("stall");
    for (const char *call : {"first", "second"}) {
        SCOPED_TRACE(std::string(call) + " call");
        auto seen = record_of(device_->name());
        ASSERT_TRUE(seen) << std::strerror(errno);
        expect_media_unknown(*seen);
        expect_same_but_media(*seen, whole_);
        // One read waits, the first call's: the second made none of its own.
        EXPECT_EQ(thread_count(), threads_ + 1);
    }
    device_->set_mode("pass");
    EXPECT_TRUE(eventually([&] { return thread_count() == threads_; })) << "the read never ended";
    auto whole = record_of(device_->name());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->format, DISK_FMT_EXT4);
    EXPECT_EQ(whole->uuid, zu::test::ext4_uuid);
}

TEST_F(StalledDevice, FailingMediaAreUnknownTheRestTrue)
{
    device_->set_mode("fail");
    auto seen = record_of(device_->name());
    ASSERT_TRUE(seen) << std::strerror(errno);
    expect_media_unknown(*seen);
    expect_same_but_media(*seen, whole_);
    EXPECT_EQ(thread_count(), threads_) << "no read waits";
}

TEST_F(StalledDevice, AChildMadeWhileAReadWaitsGetsRecords)
{
    device_->set_mode("stall");
    ASSERT_TRUE(record_of(device_->name()));
    int verdict[2];
    ASSERT_EQ(::pipe(verdict), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its own call waits its own bound, not its parent's read.
        auto seen = record_of(device_->name());
        const char ok = seen && seen->format == DISK_FMT_UNKNOW && seen->sectors == whole_.sectors ? 'y' : 'n';
        ::_exit(::write(verdict[1], &ok, 1) == 1 ? 0 : 1);
    }
    ::close(verdict[1]);
    char ok = 0;
    EXPECT_EQ(::read(verdict[0], &ok, 1), 1);
    ::close(verdict[0]);
    EXPECT_EQ(ok, 'y') << "the child got no record, or a wrong one";
    device_->set_mode("pass");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// "R", "S", "D", "Z"...: the state of the process's first thread.
std::string state_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? "" : line.substr(end + 2, 1);
}

TEST_F(StalledDevice, AProcessEndsOnlyOnceItsWaitingReadReturns)
{
    device_->set_mode("stall");
    int called[2];
    ASSERT_EQ(::pipe(called), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto seen = record_of(device_->name());
        const char ok = seen && seen->format == DISK_FMT_UNKNOW ? 'y' : 'n';
        if (::write(called[1], &ok, 1) != 1)
            ::_exit(1);
#if defined(__SANITIZE_ADDRESS__)
        exiting_with_a_read_waiting = true;
#endif
        std::exit(0); // static destructors run while the read still waits
    }
    ::close(called[1]);
    char ok = 0;
    EXPECT_EQ(::read(called[0], &ok, 1), 1);
    ::close(called[0]);
    EXPECT_EQ(ok, 'y');
    // Its first thread has ended; the kernel keeps the process for the
    // thread still in the read.
    EXPECT_TRUE(eventually([&] { return state_of(child) == "Z"; }));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the process ended with its read still waiting";
    device_->set_mode("pass");
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The probe (libblkid) runs on the library's own thread: a caller on the
// smallest stack gets the record of a disk it probes.
TEST_F(StalledDevice, ACallerOnA16KiBThreadStackGetsItsRecord)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's frames take more than a 16 KiB stack holds: not a build that ships";
#endif
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In a child: a stack too small is a crash of the child, not of the test.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        if (pthread_attr_setstacksize(&attr, 16 * 1024) != 0)
            ::_exit(3);
        static std::string name;
        name = device_->name();
        pthread_t caller;
        void *format = nullptr;
        if (::pthread_create(
                &caller, &attr,
                [](void *) -> void * {
                    auto seen = record_of(name);
                    return reinterpret_cast<void *>(static_cast<intptr_t>(seen ? seen->format : -1));
                },
                nullptr) != 0 ||
            ::pthread_join(caller, &format) != 0)
            ::_exit(2);
        ::_exit(reinterpret_cast<intptr_t>(format) == DISK_FMT_EXT4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the caller died of signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "this machine's threads need more than 16 KiB of stack";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no whole record";
}

} // namespace
