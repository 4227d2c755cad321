// SPDX-License-Identifier: MIT
// Both libraries called from many threads at once, on devices of the test's
// own on the live machine and on a fixture machine: every answer is the one
// a single thread gets. Built with ThreadSanitizer (the tsan preset), a data
// race in either library fails the run as well.

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fifo_media.h"
#include "images.h"
#include "libzudiskinfo.h"
#include "libzusysinfo.h"
#include "own_devices.h"
#include "process_threads.h"
#include "sata_machine.h"
#include "stable_disks.h"
#include "zu/fs/dir.h"
#include "zudiskinfo/bounded_probe.h"
#include "zudiskinfo/make_record.h"

namespace {

constexpr int thread_count = 16;
constexpr int rounds_per_thread = 16;

using Text = std::optional<std::string>;

Text text(const char *s)
{
    return s ? Text(s) : std::nullopt;
}

// A zuv_diskinfo copied out, every field, so that records compare whole.
struct Record {
    Text name, vendor, model, serial;
    uint32_t disk_type, inter_type, rpm;
    uint64_t sectors_num;
    uint32_t sector_size;
    float total_size_MiB;
    uint32_t partition_nums;
    Text uuid;
    int16_t mounted;
    Text mount_path;
    uint32_t format, part_type;

    auto fields() const
    {
        return std::tie(name, vendor, model, serial, disk_type, inter_type, rpm, sectors_num, sector_size, total_size_MiB,
                        partition_nums, uuid, mounted, mount_path, format, part_type);
    }
    bool operator==(const Record &other) const { return fields() == other.fields(); }
};

std::ostream &operator<<(std::ostream &out, const Text &t)
{
    return out << (t ? *t : "(null)");
}

std::ostream &operator<<(std::ostream &out, const Record &r)
{
    return out << r.name << " vendor=" << r.vendor << " model=" << r.model << " serial=" << r.serial
               << " type=" << r.disk_type << "/" << r.inter_type << " rpm=" << r.rpm << " sectors=" << r.sectors_num << "x"
               << r.sector_size << " MiB=" << r.total_size_MiB << " parts=" << r.partition_nums << " uuid=" << r.uuid
               << " mounted=" << r.mounted << " at " << r.mount_path << " format=" << r.format << " part=" << r.part_type;
}

Record record_from(const zu::zudiskinfo::DiskRecord &d)
{
    return {d.name,        d.vendor,         d.model,          d.serial, d.disk_type, d.inter_type, d.rpm,    d.sectors_num,
            d.sector_size, d.total_size_MiB, d.partition_nums, d.uuid,   d.mounted,   d.mount_path, d.format, d.part_type};
}

std::string shown(const std::optional<Record> &r)
{
    std::ostringstream out;
    if (r)
        out << *r;
    else
        out << "NULL";
    return out.str();
}

std::optional<Record> record_of(const std::string &name)
{
    zuv_diskinfo *info = zuv_get_diskinfo(name.c_str());
    if (!info)
        return std::nullopt;
    Record r{text(info->name),     text(info->vendor), text(info->model), text(info->serial),     info->disk_type,
             info->inter_type,     info->rpm,          info->sectors_num, info->sector_size,      info->total_size_MiB,
             info->partition_nums, text(info->uuid),   info->mounted,     text(info->mount_path), info->format,
             info->part_type};
    zuv_free_diskinfo(info);
    return r;
}

// What one thread sees: the disk list, the record of each disk and
// partition asked for, and the six system answers.
struct Snapshot {
    std::vector<std::string> disks;
    std::vector<std::optional<Record>> records;
    std::vector<std::string> system;

    bool operator==(const Snapshot &other) const
    {
        return disks == other.disks && records == other.records && system == other.system;
    }
};

std::vector<std::string> disk_list()
{
    std::vector<std::string> names;
    char **list = zuv_get_disklist();
    for (char **p = list; p && *p; ++p)
        names.emplace_back(*p);
    zuv_free_disklist(list);
    return names;
}

// The disks and their partitions (the entries of a disk's sysfs directory
// that hold a `partition` attribute), read once before the threads start.
std::vector<std::string> disks_and_partitions(const std::vector<std::string> &disks)
{
    std::vector<std::string> names;
    auto block = zu::fs::Dir::open("/sys/block");
    for (const std::string &disk : disks) {
        names.push_back(disk);
        if (!block)
            continue;
        auto entries = block->list(disk);
        if (!entries)
            continue;
        for (std::string_view entry : *entries)
            if (block->exists(disk + "/" + std::string(entry) + "/partition"))
                names.emplace_back(entry);
    }
    return names;
}

Snapshot take_snapshot(const std::vector<std::string> &names)
{
    Snapshot s;
    s.disks = disk_list();
    for (const std::string &name : names)
        s.records.push_back(record_of(name));
    s.system = {ZUV_SYSTEM::getSystemArchitecture(), ZUV_SYSTEM::getSystemName(),
                ZUV_SYSTEM::getKernelVersion(),      ZUV_SYSTEM::getSystemVersion(false),
                ZUV_SYSTEM::getSystemVersion(true),  ZUV_SYSTEM::getSystemSerialNumber()};
    return s;
}

// The first difference between two snapshots, for the failure message, on
// the names in `compared` only (a disk and its partitions); "" when there is
// none there.
std::string first_difference(const Snapshot &expected, const Snapshot &seen, const std::vector<std::string> &names,
                             const std::set<std::string> &compared)
{
    std::ostringstream out;
    auto only = [&compared](const std::vector<std::string> &list) {
        std::vector<std::string> kept;
        for (const std::string &name : list)
            if (compared.count(name))
                kept.push_back(name);
        return kept;
    };
    if (only(expected.disks) != only(seen.disks))
        out << "disk list: " << expected.disks.size() << " names against " << seen.disks.size();
    for (std::size_t i = 0; i < expected.records.size() && i < seen.records.size(); ++i) {
        if (!compared.count(names[i]) || expected.records[i] == seen.records[i])
            continue;
        out << "record " << i << ": " << shown(seen.records[i]) << "\n  expected " << shown(expected.records[i]);
        break;
    }
    for (std::size_t i = 0; i < expected.system.size(); ++i)
        if (expected.system[i] != seen.system[i])
            out << "system answer " << i << ": \"" << seen.system[i] << "\", expected \"" << expected.system[i] << "\"";
    return out.str();
}

// Runs `difference` rounds_per_thread times in each thread, all starting
// together; what it returned that was not "", one line each.
std::vector<std::string> run_threads(const std::function<std::string()> &difference)
{
    std::atomic<int> ready{0};
    std::mutex lock;
    std::vector<std::string> mismatches;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < thread_count)
                std::this_thread::yield();
            for (int round = 0; round < rounds_per_thread; ++round) {
                std::string seen = difference();
                if (!seen.empty()) {
                    std::lock_guard<std::mutex> hold(lock);
                    mismatches.push_back(std::move(seen));
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return mismatches;
}

// Whether any mount or unmount happened since it was made: poll(2) wakes a
// reader of the mount table then. A btrfs member's record says it is
// mounted though the table names the file system by an anonymous device
// number, so a mount is not seen in the members' own states.
class MountWatch {
public:
    MountWatch() : mounts_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
    {
        char buffer[4096];
        while (mounts_ && ::read(mounts_.get(), buffer, sizeof buffer) > 0) {
        }
    }

    bool changed() const
    {
        struct pollfd watch {
            mounts_.get(), POLLPRI, 0
        };
        return mounts_ && ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)) != 0;
    }

private:
    zu::fs::UniqueFd mounts_;
};

// The disks are the test's own, attached here: one with a DOS table of five
// partitions, one holding ext4. Another user, who can attach none, takes the
// machine's disks it may not open (own_devices.h).
TEST(ManyThreads, LiveMachineAnswersAsOneThreadDoes)
{
    zu::test::FixtureTree tmp;
    std::vector<std::unique_ptr<zu::test::OwnLoopDevice>> own;
    std::vector<std::string> disks;
    if (::geteuid() == 0) {
        if (!zu::test::make_mbr(tmp, "mbr.img") || !zu::test::make_ext4(tmp, "ext4.img"))
            GTEST_SKIP() << "sfdisk or mkfs.ext4 is not installed (tools/setup.sh test installs them)";
        for (const char *image : {"mbr.img", "ext4.img"}) {
            own.push_back(std::make_unique<zu::test::OwnLoopDevice>(tmp.path(image)));
            if (!own.back()->attached())
                GTEST_SKIP() << "no loop device could be attached here";
            disks.push_back(own.back()->name());
        }
        if (!own.front()->has_partition(6))
            GTEST_SKIP() << "the kernel shows no partitions of " << own.front()->node();
    } else {
        disks = zu::test::closed_machine_disks(8);
        if (disks.empty())
            GTEST_SKIP() << "no disk here that this user may not open";
    }
    // A disk that changed during the run (a udevd writing the entries of the
    // new devices, another program's mount of one of the machine's disks)
    // counts for nothing, and the run is tried again; so does, for the
    // machine's disks, a mount or unmount anywhere.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const MountWatch watch;
        const zu::test::StableDisks states;
        const std::vector<std::string> names = disks_and_partitions(disks);
        const Snapshot before = take_snapshot(names);
        std::mutex lock;
        std::vector<Snapshot> differing;
        run_threads([&] {
            Snapshot seen = take_snapshot(names);
            if (!(seen == before)) {
                std::lock_guard<std::mutex> hold(lock);
                differing.push_back(std::move(seen));
            }
            return std::string();
        });
        differing.push_back(take_snapshot(names));
        const std::set<std::string> stable = states.names();
        if (own.empty() && watch.changed())
            continue;

        // A partition is compared when its disk is.
        std::set<std::string> compared;
        std::string disk;
        for (const std::string &name : names) {
            if (std::find(disks.begin(), disks.end(), name) != disks.end())
                disk = name;
            if (stable.count(disk))
                compared.insert(name);
        }
        if (compared.empty())
            continue;
        std::vector<std::string> mismatches;
        for (const Snapshot &seen : differing)
            if (std::string difference = first_difference(before, seen, names, compared); !difference.empty())
                mismatches.push_back(difference);
        std::printf("%zu of %zu disks and partitions the same throughout, %d threads of %d rounds\n", compared.size(),
                    names.size(), thread_count, rounds_per_thread);
        EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " snapshots differ; the first: " << mismatches.front();
        return;
    }
    GTEST_SKIP() << "the disks kept changing under the test";
}

// The same on a fixture machine, through make_record() with the real signature
// probe (libblkid) and mount table reader, each call with sources of its own
// as the library makes them.
TEST(ManyThreads, FixtureMachineAnswersAsOneThreadDoes)
{
    zu::test::SataMachine machine;
    if (!machine.build())
        GTEST_SKIP() << "mkfs.ext4 is not installed (tools/setup.sh test installs it)";
    const auto describe_all = [&machine] {
        std::vector<std::optional<Record>> records;
        for (const std::string &name : zu::test::SataMachine::names()) {
            auto sources = machine.sources();
            auto record = zu::zudiskinfo::make_record(machine.root(), name, sources.get());
            records.push_back(record ? std::optional<Record>(record_from(*record)) : std::nullopt);
        }
        return records;
    };
    const std::vector<std::optional<Record>> reference = describe_all();
    for (const auto &record : reference)
        ASSERT_TRUE(record) << "the fixture machine has no record to compare";
    const std::vector<std::string> mismatches = run_threads([&] {
        const auto seen = describe_all();
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (!(seen[i] == reference[i]))
                return shown(seen[i]) + "\n  expected " + shown(reference[i]);
        return std::string();
    });
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " rounds differ; the first: " << mismatches.front();
}

// A disk whose reads wait (FIFO media, fifo_media.h) asked for by every
// thread at once, each also asking for one that answers: each stalled ask
// gives up, counts the disk as waited on and leaves its thread; each
// answering one answers. Once the reads are let through, every thread
// given up on ends and the disk is no longer waited on.
TEST(ManyThreads, ADiskWhoseReadsWaitHoldsNoCaller)
{
    zu::test::FixtureTree tree;
    zu::test::FifoMedia media(tree, "media");
    ASSERT_TRUE(media.ready());
    auto opened = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(opened);
    const auto root = std::make_shared<const zu::fs::Dir>(std::move(*opened));
    zu::zudiskinfo::PendingReads pending;
    const dev_t stalled = makedev(7, 0), answering = makedev(7, 16);
    const zu::zudiskinfo::ProbeWork answer{zu::test::look_at_any_node,
                                           [](const zu::fs::Dir &, const zu::zudiskinfo::ProbeQuestion &,
                                              zu::disksources::NodeOpener &) -> zu::disksources::Probed {
                                               zu::disksources::Signatures result;
                                               result.fs_type = "ext4";
                                               return result;
                                           }};
    const std::vector<std::string> mismatches = run_threads([&] {
        auto waits = zu::zudiskinfo::make_bounded_probe(root, pending, zu::disksources::ProbedNodes::devices,
                                                        zu::test::fifo_work, std::chrono::milliseconds(20));
        if (waits->probe(media.node(), stalled, 512, nullptr))
            return std::string("a stalled disk answered");
        auto answers = zu::zudiskinfo::make_bounded_probe(root, pending, zu::disksources::ProbedNodes::devices, answer);
        auto found = answers->probe(media.node(), answering, 512, nullptr);
        return found && found->fs_type == "ext4" ? std::string() : std::string("an answering disk gave nothing");
    });
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " asks went wrong; the first: " << mismatches.front();
    EXPECT_TRUE(pending.waiting(stalled));
    EXPECT_FALSE(pending.waiting(answering));
    // Each read still waiting takes one byte, and its thread ends.
    ASSERT_TRUE(media.let_through(thread_count * rounds_per_thread));
    EXPECT_TRUE(zu::test::eventually([&] { return !pending.waiting(stalled); })) << "a read let through never ended";
}

} // namespace
