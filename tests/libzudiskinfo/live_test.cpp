// SPDX-License-Identifier: MIT
// The shipped programs on the real library, on the live system: the same disks
// as lsblk, the figures sysfs gives, and a loop device with a partition table.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_output.h"
#include "fixture_tree.h"
#include "libzudiskinfo.h"

namespace {

using zu::test::command_output;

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

Block from_sysfs(const std::string &name)
{
    Block b;
    unsigned long long units = std::strtoull(sysfs(name + "/size").c_str(), nullptr, 10);
    unsigned long long lbs = std::strtoull(sysfs(name + "/queue/logical_block_size").c_str(), nullptr, 10);
    unsigned long long bytes = units * 512;
    b.sectors = std::to_string(bytes / lbs);
    b.sector_size = std::to_string(lbs);
    char size[64];
    std::snprintf(size, sizeof size, "%f MiB", static_cast<double>(static_cast<float>(static_cast<double>(bytes) / 1048576.0)));
    b.size = size;
    unsigned count = 0;
    std::string cmd = "ls /sys/block/" + name;
    for (const auto &entry : lines(command_output(cmd).value_or("")))
        if (entry.compare(0, name.size(), name) == 0 && entry != name &&
            ::access(("/sys/block/" + name + "/" + entry + "/partition").c_str(), F_OK) == 0)
            ++count;
    b.partitions = std::to_string(count);
    return b;
}

// Other work on the machine may attach or detach loop devices meanwhile; a
// comparison that fails is repeated a few times before it counts.
template <typename Check>
void eventually(Check check)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (check(false))
            return;
        ::usleep(300 * 1000);
    }
    check(true);
}

TEST(Live, DrivescanListsWhatLsblkShows)
{
    eventually([](bool last) {
        auto scan = command_output(DRIVESCAN " 2>/dev/null");
        auto lsblk = command_output("lsblk -dn -o NAME 2>/dev/null");
        if (!scan || !lsblk) {
            EXPECT_TRUE(!last || (scan && lsblk)) << "drivescan or lsblk failed";
            return false;
        }
        auto ours = lines(*scan), theirs = lines(*lsblk);
        std::set<std::string> a(ours.begin(), ours.end()), b(theirs.begin(), theirs.end());
        if (last) {
            EXPECT_EQ(a, b);
            EXPECT_EQ(a.size(), ours.size()) << "a name listed twice";
        }
        return a == b;
    });
}

TEST(Live, DrivereportFiguresMatchSysfs)
{
    eventually([](bool last) {
        auto report = command_output(DRIVEREPORT " 2>/dev/null");
        auto scan = command_output(DRIVESCAN " 2>/dev/null");
        if (!report || !scan) {
            EXPECT_FALSE(last) << "drivereport or drivescan failed";
            return false;
        }
        auto blocks = parse_report(*report);
        bool same = blocks.size() == lines(*scan).size();
        if (last) {
            EXPECT_EQ(blocks.size(), lines(*scan).size()) << *report;
        }
        for (const auto &[name, block] : blocks) {
            Block want = from_sysfs(name);
            bool ok = block.sectors == want.sectors && block.sector_size == want.sector_size &&
                      block.size == want.size && block.partitions == want.partitions;
            same = same && ok;
            if (last) {
                EXPECT_EQ(block.sectors, want.sectors) << name;
                EXPECT_EQ(block.sector_size, want.sector_size) << name;
                EXPECT_EQ(block.size, want.size) << name;
                EXPECT_EQ(block.partitions, want.partitions) << name;
            }
        }
        return same;
    });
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
