// SPDX-License-Identifier: MIT
// The disk library's cost per disk on generated sysfs trees of 10 to 10,000
// SATA disks: listing them, and describing one after another through the
// internal API (the real udev source pointed at a tree without a database,
// or a fixture source with an entry for every disk). Each figure is per disk;
// flat from 10 to 10,000 disks means nothing a call does grows with the
// number of disks on the machine.
//
//   disk_cost_bench [--benchmark_repetitions=3 ...]

#include <benchmark/benchmark.h>
#include <sys/sysmacros.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixture_mount_table.h"
#include "fixture_udev_database.h"
#include "sysfs_fixture.h"
#include "zu/fs/dir.h"
#include "zudiskinfo/disk_list.h"
#include "zudiskinfo/make_record.h"

namespace {

using zu::test::SysfsFixture;

// The kernel's sd naming: sda..sdz, sdaa..sdzz, sdaaa...
std::string sd_name(unsigned index)
{
    std::string letters;
    for (unsigned i = index + 1; i > 0; i = (i - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('a' + (i - 1) % 26));
    return "sd" + letters;
}

// A machine with `count` SATA disks, each behind its own port with the files
// the kernel gives one (IDENTIFY data, link speed, SCSI strings, VPD serial),
// and a mount table of a usual size with the first disk mounted.
class GeneratedMachine {
public:
    explicit GeneratedMachine(unsigned count)
    {
        // One drive's IDENTIFY data for all: made once, not a writer run a
        // disk; the serials told apart are the VPD pages'.
        const std::string identify = zu::test::ata_identify_text("ST1000DM010-2EP102", "ZU100000", 7200);
        for (unsigned i = 0; i < count; ++i) {
            const std::string name = sd_name(i);
            const std::string port = "pci0000:00/0000:00:17.0/ata" + std::to_string(i + 1);
            const std::string host = std::to_string(i);
            const std::string serial = "ZU" + std::to_string(100000 + i);
            fixture_.disk(port + "/host" + host + "/target" + host + ":0:0/" + host + ":0:0:0", name, 8, i * 16,
                          "1953525168\n",
                          {{"device/vendor", "ATA     \n"},
                           {"device/model", "ST1000DM010-2EP1\n"},
                           {"device/vpd_pg80", zu::test::vpd_page(0x80, serial)}});
            const std::string link = "link" + std::to_string(i + 1);
            const std::string dev = "dev" + std::to_string(i + 1) + ".0";
            fixture_.files("sys/devices/" + port + "/" + link + "/ata_link/" + link, {{"sata_spd", "6.0 Gbps\n"}});
            fixture_.files("sys/devices/" + port + "/" + link + "/" + dev + "/ata_device/" + dev, {{"id", identify}});
            names_.push_back(name);
            udev_.add(makedev(8, i * 16), {{"ID_BUS", "ata"},
                                           {"ID_MODEL", "ST1000DM010-2EP102"},
                                           {"ID_SERIAL_SHORT", serial},
                                           {"ID_ATA_ROTATION_RATE_RPM", "7200"},
                                           {"ID_PART_TABLE_TYPE", "gpt"},
                                           {"ID_PART_TABLE_UUID", "5c3a1d0e-7f1b-4c2e-9d6a-0b8e2f4a6c10"}});
        }
        std::string mountinfo;
        for (int i = 0; i < 24; ++i)
            mountinfo += std::to_string(30 + i) + " 1 0:" + std::to_string(40 + i) + " / /run/zu" + std::to_string(i) +
                         " rw,nosuid,nodev shared:" + std::to_string(i) + " - tmpfs tmpfs rw,mode=755\n";
        mountinfo += "60 1 8:0 / /data rw,relatime shared:30 - ext4 /dev/sda rw\n";
        fixture_.tree().file("proc/thread-self/mountinfo", mountinfo);
        root_ = zu::fs::Dir::open(fixture_.root());
    }

    const zu::fs::Dir &root() const { return *root_; }
    const std::vector<std::string> &names() const { return names_; }
    zu::test::FixtureUdevDatabase &udev() { return udev_; }

private:
    SysfsFixture fixture_;
    zu::fs::Result<zu::fs::Dir> root_ = zu::fs::Error{EBADF};
    std::vector<std::string> names_;
    zu::test::FixtureUdevDatabase udev_;
};

// Trees are made once per size and kept for all benchmarks of that size.
GeneratedMachine &machine(unsigned count)
{
    static std::map<unsigned, std::unique_ptr<GeneratedMachine>> machines;
    auto &slot = machines[count];
    if (!slot)
        slot = std::make_unique<GeneratedMachine>(count);
    return *slot;
}

void per_disk(benchmark::State &state, double disks_per_iteration)
{
    state.counters["per_disk"] =
        benchmark::Counter(disks_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ListDisks(benchmark::State &state)
{
    const auto count = static_cast<unsigned>(state.range(0));
    GeneratedMachine &m = machine(count);
    for (auto _ : state) {
        auto names = zu::zudiskinfo::list_disks(m.root());
        if (!names || names->size() != count)
            state.SkipWithError("the generated disks were not all listed");
        benchmark::DoNotOptimize(names);
    }
    per_disk(state, count);
}

// One record an iteration, going round all disks of the machine; the
// probe and the mount table are the live ones, reading below the tree (the
// table read whole at each call, as a fixture tree's cannot be kept).
void record_round(benchmark::State &state, GeneratedMachine &m, zu::disksources::UdevDatabase &udev)
{
    auto signatures = zu::disksources::make_libblkid_probe(m.root());
    auto mounts = zu::test::make_unkept_mount_table(m.root());
    const zu::zudiskinfo::FactSources sources{udev, *signatures, *mounts};
    const auto &names = m.names();
    std::size_t next = 0;
    for (auto _ : state) {
        auto record = zu::zudiskinfo::make_record(m.root(), names[next], sources);
        if (!record || !record->serial)
            state.SkipWithError("a generated disk was not described");
        benchmark::DoNotOptimize(record);
        next = next + 1 == names.size() ? 0 : next + 1;
    }
    per_disk(state, 1);
}

// The live source, its database looked for below the tree: none there, as on
// a machine without udevd.
void BM_MakeRecordWithoutUdev(benchmark::State &state)
{
    GeneratedMachine &m = machine(static_cast<unsigned>(state.range(0)));
    auto source = zu::disksources::open_udev_database(m.root());
    record_round(state, m, *source);
}

void BM_MakeRecordWithUdevEntries(benchmark::State &state)
{
    GeneratedMachine &m = machine(static_cast<unsigned>(state.range(0)));
    record_round(state, m, m.udev());
}

BENCHMARK(BM_ListDisks)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeRecordWithoutUdev)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeRecordWithUdevEntries)->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
