// SPDX-License-Identifier: MIT
// The shipped programs on the real library, on the live system: the same disks
// as lsblk, the figures sysfs gives, and a loop device with a partition table.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_output.h"
#include "fixture_tree.h"
#include "images.h"
#include "libzudiskinfo.h"
#include "own_devices.h"
#include "signal_storm.h"
#include "stable_disks.h"

namespace {

using zu::test::command_output;
using zu::test::StableDisks;

// Runs the built programs and the library against the machine's real disks and compares the
// answers with lsblk, sysfs and images whose contents are known. Program output is split into
// lines, parsed into blocks by disk name and cut down to the disks that stayed the same during the
// test, since disks may come and go meanwhile. The loop device tests need root and skip when the
// tools or the kernel cannot provide a device. The longest one switches a device's media while
// four threads read its record, and accepts a record only if it matches one state as a whole.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

std::string sysfs(const std::string &rel)
{
    // A file that cannot be opened gives an empty string, which from_sysfs takes as a figure that
    // could not be read.
    std::ifstream in("/sys/block/" + rel);
    std::string value;
    std::getline(in, value);
    return value;
}

// Kept as text, so that the comparison covers the way drivereport prints a figure as well as its
// value.
struct Block {
    std::string sectors, sector_size, size, partitions;
};

// drivereport's blocks by disk name.
std::map<std::string, Block> parse_report(const std::string &text)
{
    std::map<std::string, Block> blocks;
    std::string name;
    for (const auto &line : lines(text)) {
        // The value is what follows the first tab. Without a tab, find gives npos, adding 1 wraps
        // to 0 and the whole line is returned.
        auto value = [&line]() { return line.substr(line.find('\t') + 1); };
        // A heading has 15 characters before the name and 18 after it: a heading of 36 characters
        // holds a name of three, such as sda. The lines that follow belong to that name until the
        // next heading.
        if (line.compare(0, 15, "---------------") == 0)
            name = line.substr(15, line.size() - 15 - 18);
        else if (line.compare(0, 13, "Disk Sectors:") == 0)
            blocks[name].sectors = value();
        else if (line.compare(0, 17, "Disk Sector Size:") == 0)
            blocks[name].sector_size = value();
        else if (line.compare(0, 10, "Disk Size:") == 0)
            blocks[name].size = value();
        else if (line.compare(0, 22, "Disk Partition Number:") == 0)
            blocks[name].partitions = value();
    }
    return blocks;
}

// The figures sysfs gives for a disk; nullopt when it cannot be read whole
// (the device went away while it was read).
std::optional<Block> from_sysfs(const std::string &name)
{
    auto number = [&name](const std::string &attribute) -> std::optional<unsigned long long> {
        std::string text = sysfs(name + "/" + attribute);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoull(text);
    };
    auto units = number("size");
    auto lbs = number("queue/logical_block_size");
    if (!units || !lbs || *lbs == 0)
        return std::nullopt;
    Block b;
    unsigned long long bytes = *units * 512;
    b.sectors = std::to_string(bytes / *lbs);
    b.sector_size = std::to_string(*lbs);
    char size[64];
    std::snprintf(size, sizeof size, "%f MiB",
                  static_cast<double>(static_cast<float>(static_cast<double>(bytes) / 1048576.0)));
    b.size = size;
    unsigned count = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/sys/block/" + name, error)) {
        std::string part = entry.path().filename();
        if (part.compare(0, name.size(), name) == 0 && part != name &&
            ::access(("/sys/block/" + name + "/" + part + "/partition").c_str(), F_OK) == 0)
            ++count;
    }
    b.partitions = std::to_string(count);
    return b;
}

std::set<std::string> only(const std::vector<std::string> &names, const std::set<std::string> &keep)
{
    // Both sides of a comparison go through this filter, so a disk that came or went in between
    // cannot make them differ. The set also drops order and duplicates.
    std::set<std::string> kept;
    for (const auto &name : names)
        if (keep.count(name))
            kept.insert(name);
    return kept;
}

TEST(Live, DrivescanListsWhatLsblkShows)
{
    const StableDisks disks;
    auto scan = command_output(DRIVESCAN " 2>/dev/null");
    auto lsblk = command_output("lsblk -dn -o NAME 2>/dev/null");
    const auto stable = disks.names();
    ASSERT_TRUE(scan && lsblk) << "drivescan or lsblk failed";
    if (stable.empty())
        GTEST_SKIP() << "no disk stayed the same: nothing to compare";
    auto ours = lines(*scan);
    EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()).size(), ours.size()) << "a name listed twice:\n" << *scan;
    EXPECT_EQ(only(ours, stable), only(lines(*lsblk), stable));
}

// drivereport's figures are sysfs's. The disks are its own, in a view of the
// machine that shows them alone (own_devices.h): one with a DOS table of five
// partitions, one of 4096-byte sectors whose size is no whole number of MiB.
// Another user, who can attach none, takes the machine's disks it may not
// open.
TEST(Live, DrivereportFiguresMatchSysfs)
{
    zu::test::FixtureTree tmp;
    std::vector<std::unique_ptr<zu::test::OwnLoopDevice>> own;
    std::vector<std::string> names;
    if (::geteuid() == 0) {
        if (!zu::test::make_mbr(tmp, "mbr.img"))
            GTEST_SKIP() << "sfdisk is not installed (fdisk)";
        ASSERT_TRUE(command_output("truncate -s 105590784 " + tmp.path("4k.img")));
        own.push_back(std::make_unique<zu::test::OwnLoopDevice>(tmp.path("mbr.img")));
        own.push_back(std::make_unique<zu::test::OwnLoopDevice>(tmp.path("4k.img"), 4096));
        for (const auto &device : own) {
            if (!device->attached())
                GTEST_SKIP() << "no loop device could be attached here";
            names.push_back(device->name());
        }
        if (!own[0]->has_partition(6))
            GTEST_SKIP() << "the kernel shows no partitions of " << own[0]->node();
    } else {
        names = zu::test::closed_machine_disks(8);
        if (names.empty())
            GTEST_SKIP() << "no disk here that this user may not open";
    }
    if (!command_output(zu::test::in_device_view(names, "true")))
        GTEST_SKIP() << "no view of the machine's disks here (a mount namespace, for a user a user namespace)";

    const StableDisks disks;
    auto report = command_output(zu::test::in_device_view(names, DRIVEREPORT " 2>/dev/null"));
    auto scan = command_output(zu::test::in_device_view(names, DRIVESCAN " 2>/dev/null"));
    ASSERT_TRUE(report && scan) << "drivereport or drivescan failed";
    auto blocks = parse_report(*report);
    std::map<std::string, std::optional<Block>> wanted;
    for (const auto &[name, block] : blocks)
        wanted[name] = from_sysfs(name);
    const auto stable = disks.names();

    std::vector<std::string> reported;
    for (const auto &[name, block] : blocks)
        reported.push_back(name);
    if (!own.empty()) {
        EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), std::set<std::string>(names.begin(), names.end()))
            << "the view shows the test's own disks alone:\n"
            << *report;
    }
    EXPECT_EQ(only(reported, stable), only(lines(*scan), stable)) << *report;
    unsigned compared = 0;
    for (const auto &[name, block] : blocks) {
        if (!stable.count(name))
            continue;
        const auto &want = wanted[name];
        ASSERT_TRUE(want) << name << " stayed, yet its figures could not be read from sysfs";
        EXPECT_EQ(block.sectors, want->sectors) << name;
        EXPECT_EQ(block.sector_size, want->sector_size) << name;
        EXPECT_EQ(block.size, want->size) << name;
        EXPECT_EQ(block.partitions, want->partitions) << name;
        ++compared;
    }
    if (!own.empty()) {
        EXPECT_EQ(compared, own.size()) << "the test's own disks changed under it";
        EXPECT_EQ(blocks[names[0]].partitions, "5");
        EXPECT_EQ(blocks[names[1]].sector_size, "4096");
        EXPECT_EQ(blocks[names[1]].sectors, "25779");
        EXPECT_EQ(blocks[names[1]].size, "100.699219 MiB");
    } else if (compared == 0) {
        GTEST_SKIP() << "no disk stayed the same: nothing to compare";
    }
}

TEST(Live, LoopDeviceWithThreePartitions)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    if (!command_output("command -v losetup sfdisk >/dev/null"))
        GTEST_SKIP() << "losetup or sfdisk is not installed";
    zu::test::FixtureTree tmp;
    std::string image = tmp.path("mbr.img");
    ASSERT_TRUE(command_output("truncate -s 8M " + image));
    ASSERT_TRUE(command_output("printf 'label: dos\\n,2M\\n,2M\\n,2M\\n' | sfdisk --quiet --no-tell-kernel " + image));
    zu::test::OwnLoopDevice loop(image);
    if (!loop.attached())
        GTEST_SKIP() << "no loop device could be attached here";
    const std::string name = loop.name();
    if (!loop.has_partition(3))
        GTEST_SKIP() << "the kernel shows no partitions of " << loop.node();

    auto report = command_output(zu::test::in_device_view({name}, DRIVEREPORT " 2>/dev/null"));
    ASSERT_TRUE(report);
    auto blocks = parse_report(*report);
    ASSERT_TRUE(blocks.count(name)) << *report;
    EXPECT_EQ(blocks[name].partitions, "3");
    EXPECT_EQ(blocks[name].sectors, "16384");

    // The same through the interface, by kernel name and by device path.
    zuv_diskinfo *disk = zuv_get_diskinfo(loop.node().c_str());
    ASSERT_NE(disk, nullptr);
    EXPECT_STREQ(disk->name, name.c_str());
    EXPECT_EQ(disk->partition_nums, 3u);
    EXPECT_EQ(disk->part_type, DISK_PART_DISK);
    zuv_free_diskinfo(disk);
    zuv_diskinfo *part = zuv_get_diskinfo((name + "p2").c_str());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->sectors_num, 4096u);
    EXPECT_EQ(part->partition_nums, 0u);
    zuv_free_diskinfo(part);

    // A caller with a timer (SIGALRM every 100 us) gets the same list and
    // count: a signal cuts no listing short.
    zu::test::SignalStorm storm;
    int unlisted = 0, miscounted = 0;
    for (int round = 0; round < 300; ++round) {
        char **list = zuv_get_disklist();
        ASSERT_NE(list, nullptr) << std::strerror(errno);
        bool listed = false;
        for (char **at = list; *at; ++at)
            listed = listed || name == *at;
        zuv_free_disklist(list);
        unlisted += !listed;
        zuv_diskinfo *again = zuv_get_diskinfo(name.c_str());
        miscounted += !again || again->partition_nums != 3;
        zuv_free_diskinfo(again);
    }
    EXPECT_EQ(unlisted, 0) << "lists of 300 without " << name;
    EXPECT_EQ(miscounted, 0) << "records of 300 without 3 partitions";
}

// A loop device over a sparse 8 GiB image whose primary GPT header claims
// 33,554,431 entries (a 4 GiB table, which libblkid would read whole) and
// whose backup holds one partition: the records are made without the
// table, whose facts are unknown: the disk's id, the partition's kind.
TEST(Live, AHostilePartitionTableIsNotRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    if (!command_output("command -v losetup >/dev/null"))
        GTEST_SKIP() << "losetup is not installed";
    zu::test::FixtureTree tmp;
    ASSERT_TRUE(zu::test::make_claimed_gpt(tmp, "hostile.img", 8ULL << 30,
                                           "--primary 33554431,128 --backup 128,128 --partition 2048,4095"));
    zu::test::OwnLoopDevice loop(tmp.path("hostile.img"));
    if (!loop.attached())
        GTEST_SKIP() << "no loop device could be attached here";
    const std::string name = loop.name();
    // The kernel refuses the primary and may take the backup; where it has
    // no GPT parser, the partition is added as the backup has it (addpart
    // reads no table, as partx would).
    const std::string first = "/sys/block/" + name + "/" + name + "p1";
    for (int i = 0; i < 10 && ::access(first.c_str(), F_OK) != 0; ++i)
        ::usleep(100 * 1000);
    if (::access(first.c_str(), F_OK) != 0)
        command_output("addpart " + loop.node() + " 1 2048 2048 2>/dev/null");
    if (::access(first.c_str(), F_OK) != 0)
        GTEST_SKIP() << "no partition of " << loop.node() << " could be made";

    zuv_diskinfo *disk = zuv_get_diskinfo(name.c_str());
    ASSERT_NE(disk, nullptr) << std::strerror(errno);
    EXPECT_EQ(disk->sectors_num, (8ULL << 30) / 512);
    EXPECT_EQ(disk->partition_nums, 1u);
    EXPECT_EQ(disk->uuid, nullptr) << "the table's id, read from a table past the bound: " << disk->uuid;
    EXPECT_EQ(disk->format, DISK_FMT_NONE);
    zuv_free_diskinfo(disk);
    zuv_diskinfo *part = zuv_get_diskinfo((name + "p1").c_str());
    ASSERT_NE(part, nullptr) << std::strerror(errno);
    EXPECT_EQ(part->part_type, DISK_PART_UNKNOW);
    zuv_free_diskinfo(part);
}

// A loop device this test adds and attaches through the kernel's interface
// itself, so that its media can be switched within moments: released, then
// the other image configured as soon as the kernel let the first go. It is
// numbered far above the devices others use, so that while it has no media a
// program asking the kernel for a free loop device (losetup --find) is
// handed a lower one.
class SwitchedLoop {
public:
    ~SwitchedLoop()
    {
        if (number_ < 0)
            return;
        // The kernel answers EBUSY to a removal while media are attached, so they are released
        // first. The loop then retries for about two seconds and gives up at once on another
        // error.
        release();
        // Removed once the kernel let the media go and no reader holds it.
        for (int wait = 0; wait < 200 && ::ioctl(control_, LOOP_CTL_REMOVE, number_) != 0 && errno == EBUSY; ++wait)
            ::usleep(10 * 1000);
        ::close(control_);
    }

    // Adds a loop device and attaches `image` with `sector_size`; "" or why not.
    std::string attach(const std::string &image, unsigned sector_size)
    {
        // Kept open after the attach, since the destructor needs it to remove the device.
        control_ = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control_ < 0)
            return std::string("no /dev/loop-control: ") + std::strerror(errno);
        // The process id spreads the first number over 2000 to 2999, so that runs at the same time
        // seldom collide: process 12345 tries 2345 to 2394. A number already in use fails to be
        // added and the next is tried.
        const int first = 2000 + static_cast<int>(::getpid() % 1000);
        for (int number = first; number < first + 50 && number_ < 0; ++number)
            if (::ioctl(control_, LOOP_CTL_ADD, number) == number)
                number_ = number;
        if (number_ < 0)
            return std::string("no loop device could be added: ") + std::strerror(errno);
        name_ = "loop" + std::to_string(number_);
        if (!configure(image, sector_size))
            return "loop device " + name_ + " could not be configured: " + std::strerror(errno);
        return "";
    }

    // Releases the media and attaches `image` in their place. The kernel
    // releases them only once no reader holds the device open; false when
    // another program took the free device before this one could.
    bool switch_to(const std::string &image, unsigned sector_size)
    {
        if (!release())
            return false;
        // The attribute exists while media are attached. It is polled every 250 microseconds for
        // about a second, to keep the time without media short; if it is still there, configure
        // fails and switch_to returns false.
        const std::string backing = "/sys/block/" + name_ + "/loop/backing_file";
        for (int wait = 0; wait < 4000 && ::access(backing.c_str(), F_OK) == 0; ++wait)
            ::usleep(250);
        return configure(image, sector_size);
    }

    const std::string &name() const { return name_; }

private:
    bool release()
    {
        const int device = ::open(("/dev/" + name_).c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0)
            return false;
        // Success can mean that the release waits for the last holder to close the device, which
        // is why switch_to watches sysfs afterwards. This descriptor is a holder too and is closed
        // before that.
        const bool released = ::ioctl(device, LOOP_CLR_FD, 0) == 0;
        ::close(device);
        return released;
    }

    bool configure(const std::string &image, unsigned sector_size)
    {
        const int device = ::open(("/dev/" + name_).c_str(), O_RDWR | O_CLOEXEC);
        const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        bool configured = false;
        if (device >= 0 && file >= 0) {
            struct loop_config config {};
            config.fd = static_cast<__u32>(file);
            config.block_size = sector_size;
            // File and sector size go to the kernel in one request, so there is no moment when the
            // new image is attached with the old sector size. The fields not set here are zero.
            configured = ::ioctl(device, LOOP_CONFIGURE, &config) == 0;
        }
        // Saved across the two closes, which may overwrite errno; attach puts it in its message.
        const int error = errno;
        if (file >= 0)
            ::close(file);
        if (device >= 0)
            ::close(device);
        errno = error;
        return configured;
    }

    // A negative number means that no device was added, and attach's search stops once it is set.
    int control_ = -1;
    int number_ = -1;
    std::string name_;
};

// What the record of the loop device may say at any moment: one image's
// facts, or those of no media (between the release and the next attach).
struct Truth {
    const char *what;
    uint64_t sectors_num;
    // The sizes a record may show. The first one is used for the total; with no media either gives
    // 0, as there are no sectors.
    std::vector<uint32_t> sector_sizes;
    // Null requires that the record has no UUID, not that any will do.
    const char *uuid;
    zuv_disk_format format;
};

bool told_by(const zuv_diskinfo &record, const Truth &truth)
{
    bool sector_size = false;
    for (uint32_t size : truth.sector_sizes)
        sector_size = sector_size || record.sector_size == size;
    // A file system not read (the probe failed) is unknown, not false.
    const bool unknown_fs = record.format == DISK_FMT_UNKNOW && !record.uuid;
    const bool fs = unknown_fs || (record.format == truth.format &&
                                   (truth.uuid ? record.uuid && std::strcmp(record.uuid, truth.uuid) == 0 : !record.uuid));
    return sector_size && record.sectors_num == truth.sectors_num &&
           record.total_size_MiB == static_cast<float>(truth.sectors_num * truth.sector_sizes.front()) / 1048576.0f &&
           record.partition_nums == 0 && record.part_type == DISK_PART_DISK && fs;
}

TEST(Live, RecordsOfALoopDeviceSwitchedBetweenImages)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    if (!command_output("command -v mkfs.ext4 mkfs.ext2 >/dev/null"))
        GTEST_SKIP() << "mkfs.ext4 or mkfs.ext2 is not installed (e2fsprogs)";
    constexpr const char *ext4_uuid = "6e1f7f7e-3c3b-4a3e-9d6b-2f0a4c1d5e10";
    constexpr const char *ext2_uuid = "0e7044cd-8891-4ea1-ad1c-58c2fd8a1d16";
    zu::test::FixtureTree tmp;
    const std::string ext4 = tmp.path("ext4.img"), ext2 = tmp.path("ext2.img");
    ASSERT_TRUE(command_output("truncate -s 8M " + ext4 + " && mkfs.ext4 -q -F -U " + ext4_uuid + " " + ext4));
    ASSERT_TRUE(command_output("truncate -s 12M " + ext2 + " && mkfs.ext2 -q -F -b 4096 -U " + ext2_uuid + " " + ext2));

    SwitchedLoop loop;
    if (std::string why = loop.attach(ext4, 512); !why.empty())
        GTEST_SKIP() << why;
    if (::access(("/sys/block/" + loop.name() + "/diskseq").c_str(), F_OK) != 0)
        GTEST_SKIP() << "the kernel numbers no media (no diskseq, before Linux 5.15)";

    const Truth truths[] = {
        {"the ext4 image", 16384, {512}, ext4_uuid, DISK_FMT_EXT4},
        {"the ext2 image", 3072, {4096}, ext2_uuid, DISK_FMT_EXT2},
        {"no media", 0, {512, 4096}, nullptr, DISK_FMT_NONE},
    };
    std::atomic<bool> done{false};
    std::mutex lock;
    std::map<std::string, unsigned> seen; // what each record was
    std::vector<std::string> false_records;
    auto take_records = [&]() {
        while (!done.load()) {
            errno = 0;
            zuv_diskinfo *record = zuv_get_diskinfo(loop.name().c_str());
            const int error = errno;
            std::string what;
            if (!record) {
                what = error == EAGAIN ? "NULL, EAGAIN" : error == ENOENT ? "NULL, ENOENT" : "";
                if (what.empty())
                    what = std::string("NULL, ") + std::strerror(error);
            } else {
                for (const Truth &truth : truths)
                    if (what.empty() && told_by(*record, truth))
                        what = truth.what;
                if (what.empty()) {
                    what = "false";
                    std::lock_guard<std::mutex> hold(lock);
                    false_records.push_back(
                        std::to_string(record->sectors_num) + " sectors of " + std::to_string(record->sector_size) +
                        ", uuid " + (record->uuid ? record->uuid : "NULL") + ", format " + std::to_string(record->format));
                }
                zuv_free_diskinfo(record);
            }
            std::lock_guard<std::mutex> hold(lock);
            ++seen[what];
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back(take_records);

    // A bounded number of switches, and a few seconds at most whatever the load.
    bool lost = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (int i = 0; i < 300 && !lost && std::chrono::steady_clock::now() < give_up; ++i)
        lost = !(i % 2 ? loop.switch_to(ext4, 512) : loop.switch_to(ext2, 4096));
    done = true;
    for (auto &reader : readers)
        reader.join();

    std::string counts;
    for (const auto &[what, count] : seen)
        counts += "  " + what + ": " + std::to_string(count) + "\n";
    std::cout << "records of " << loop.name() << ":\n" << counts;
    if (lost)
        GTEST_SKIP() << "another program took " << loop.name() << " between two attachments";
    EXPECT_TRUE(false_records.empty()) << false_records.size() << " false records, the first: " << false_records.front()
                                       << "\n"
                                       << counts;
    for (const auto &[what, count] : seen)
        EXPECT_TRUE(what == "false" || what == "NULL, EAGAIN" || what == "NULL, ENOENT" || what.compare(0, 4, "the ") == 0 ||
                    what == "no media")
            << what << ": " << count;
    EXPECT_GT(seen["the ext4 image"] + seen["the ext2 image"], 0u) << counts;
}

TEST(Live, InterfaceRefusesWhatIsNotABlockDevice)
{
    // Covers empty text, directories, paths that climb out of the device directories, a regular
    // file, a character device and a name that does not exist.
    for (const char *name : {"", ".", "..", "../../etc/passwd", "/etc/passwd", "/dev/null", "/", "nosuch"})
        EXPECT_EQ(zuv_get_diskinfo(name), nullptr) << name;
    EXPECT_EQ(zuv_get_diskinfo(nullptr), nullptr);
    // Nothing is returned to compare; the test passes if both calls come back from a null pointer.
    zuv_free_diskinfo(nullptr);
    zuv_free_disklist(nullptr);
}

} // namespace
