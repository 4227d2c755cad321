// SPDX-License-Identifier: MIT
// The shipped programs on the real library, on the live system: the same disks
// as lsblk, the figures sysfs gives, and a loop device with a partition table.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_output.h"
#include "fixture_tree.h"
#include "libzudiskinfo.h"
#include "stable_disks.h"

namespace {

using zu::test::command_output;
using zu::test::StableDisks;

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
    std::ifstream in("/sys/block/" + rel);
    std::string value;
    std::getline(in, value);
    return value;
}

struct Block {
    std::string sectors, sector_size, size, partitions;
};

// drivereport's blocks by disk name.
std::map<std::string, Block> parse_report(const std::string &text)
{
    std::map<std::string, Block> blocks;
    std::string name;
    for (const auto &line : lines(text)) {
        auto value = [&line]() { return line.substr(line.find('\t') + 1); };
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
    std::snprintf(size, sizeof size, "%f MiB", static_cast<double>(static_cast<float>(static_cast<double>(bytes) / 1048576.0)));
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
    EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()).size(), ours.size())
        << "a name listed twice:\n" << *scan;
    EXPECT_EQ(only(ours, stable), only(lines(*lsblk), stable));
}

TEST(Live, DrivereportFiguresMatchSysfs)
{
    const StableDisks disks;
    auto report = command_output(DRIVEREPORT " 2>/dev/null");
    auto scan = command_output(DRIVESCAN " 2>/dev/null");
    ASSERT_TRUE(report && scan) << "drivereport or drivescan failed";
    auto blocks = parse_report(*report);
    std::map<std::string, std::optional<Block>> wanted;
    for (const auto &[name, block] : blocks)
        wanted[name] = from_sysfs(name);
    const auto stable = disks.names();
    if (stable.empty())
        GTEST_SKIP() << "no disk stayed the same: nothing to compare";

    std::vector<std::string> reported;
    for (const auto &[name, block] : blocks)
        reported.push_back(name);
    EXPECT_EQ(only(reported, stable), only(lines(*scan), stable)) << *report;
    for (const auto &[name, block] : blocks) {
        if (!stable.count(name))
            continue;
        const auto &want = wanted[name];
        ASSERT_TRUE(want) << name << " stayed, yet its figures could not be read from sysfs";
        EXPECT_EQ(block.sectors, want->sectors) << name;
        EXPECT_EQ(block.sector_size, want->sector_size) << name;
        EXPECT_EQ(block.size, want->size) << name;
        EXPECT_EQ(block.partitions, want->partitions) << name;
    }
}

// A loop device over an image, detached (and the image removed) at the end.
class LoopDevice {
public:
    explicit LoopDevice(const std::string &image)
    {
        auto out = command_output("losetup --find --show --partscan " + image + " 2>/dev/null");
        if (out && !lines(*out).empty())
            device_ = lines(*out).front();
    }
    ~LoopDevice()
    {
        if (!device_.empty())
            command_output("losetup --detach " + device_);
    }
    const std::string &device() const { return device_; }
    std::string name() const { return device_.substr(device_.rfind('/') + 1); }

private:
    std::string device_;
};

TEST(Live, LoopDeviceWithThreePartitions)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    if (!command_output("command -v losetup sfdisk >/dev/null"))
        GTEST_SKIP() << "losetup or sfdisk is not installed";
    zu::test::FixtureTree tmp;
    std::string image = tmp.path("mbr.img");
    ASSERT_TRUE(command_output("truncate -s 8M " + image));
    ASSERT_TRUE(command_output("printf 'label: dos\\n,2M\\n,2M\\n,2M\\n' | sfdisk --quiet " + image));
    LoopDevice loop(image);
    if (loop.device().empty())
        GTEST_SKIP() << "no loop device could be attached here";

    std::string name = loop.name();
    // The kernel reads the table itself when it has the MBR parser; a kernel
    // built without partition parsers (as some VMs' are) is told the entries
    // by partx.
    std::string third = "/sys/block/" + name + "/" + name + "p3";
    for (int i = 0; i < 10 && ::access(third.c_str(), F_OK) != 0; ++i)
        ::usleep(100 * 1000);
    if (::access(third.c_str(), F_OK) != 0)
        command_output("partx --add " + loop.device() + " 2>/dev/null");
    if (::access(third.c_str(), F_OK) != 0)
        GTEST_SKIP() << "the kernel shows no partitions of " << loop.device();

    auto report = command_output(DRIVEREPORT " 2>/dev/null");
    ASSERT_TRUE(report);
    auto blocks = parse_report(*report);
    ASSERT_TRUE(blocks.count(name)) << *report;
    EXPECT_EQ(blocks[name].partitions, "3");
    EXPECT_EQ(blocks[name].sectors, "16384");

    // The same through the interface, by kernel name and by device path.
    zuv_diskinfo *disk = zuv_get_diskinfo(loop.device().c_str());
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
}

TEST(Live, InterfaceRefusesWhatIsNotABlockDevice)
{
    for (const char *name : {"", ".", "..", "../../etc/passwd", "/etc/passwd", "/dev/null", "/", "nosuch"})
        EXPECT_EQ(zuv_get_diskinfo(name), nullptr) << name;
    EXPECT_EQ(zuv_get_diskinfo(nullptr), nullptr);
    zuv_free_diskinfo(nullptr);
    zuv_free_disklist(nullptr);
}

} // namespace
