// SPDX-License-Identifier: MIT
// Every record of every machine under tests/machines with each of its file
// operations and allocations failed in turn (fault_injection.h): no record,
// or one that states nothing but the facts given without faults and
// "unknown". The machines reach what the fixture of the libzudiskinfo fault test
// does not: NVMe, SCSI, MMC, USB, device mapper and md, file systems
// spanning several devices.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "make_record_under_faults.h"
#include "test_machine.h"
#include "zudiskinfo/disk_list.h"

namespace {

const std::string machines_dir = MACHINES_DIR;

class MachinesUnderFaults : public ::testing::TestWithParam<std::string> {};

TEST_P(MachinesUnderFaults, NoRecordOrOnlyTrueFacts)
{
    const std::string dir = machines_dir + "/" + GetParam();
    const std::vector<std::string> captures = zu::test::captures_in(dir);
    ASSERT_EQ(captures.size(), 1u) << dir;
    zu::test::UnpackedMachine machine(dir + "/" + captures[0]);
    const auto sources = machine.sources();
    // A device the expected file gives no record has nothing to compare with.
    for (const std::string &name : zu::test::record_names(machine.root()))
        zu::test::expect_only_true_facts_under_faults(machine.root(), name, sources);
}

// The list either is the one made without faults or is not made: a check of
// an entry that failed leaves no disk out and lets no stacked device in.
TEST_P(MachinesUnderFaults, TheListOrNone)
{
    const std::string dir = machines_dir + "/" + GetParam();
    const std::vector<std::string> captures = zu::test::captures_in(dir);
    ASSERT_EQ(captures.size(), 1u) << dir;
    zu::test::UnpackedMachine machine(dir + "/" + captures[0]);
    const auto call = [&]() -> std::optional<std::vector<std::string>> {
        try {
            auto disks = zu::zudiskinfo::list_disks(machine.root());
            if (!disks)
                return std::nullopt;
            return std::move(*disks);
        } catch (const std::bad_alloc &) {
            return std::nullopt;
        }
    };
    const auto [reference, file_operations, allocations] = zu::test::reference_run(call);
    ASSERT_TRUE(reference);
    ASSERT_GT(file_operations, 0u) << "the wrappers did not stand in for libc's";
    const std::size_t descriptors = zu::test::open_descriptors();
    for (const zu::test::Fault &fault : zu::test::every_fault(file_operations, allocations)) {
        std::optional<std::vector<std::string>> seen;
        {
            zu::test::FaultScope scope(fault);
            seen = call();
        }
        SCOPED_TRACE(zu::test::describe(fault));
        if (seen) {
            EXPECT_EQ(*seen, *reference);
        }
        EXPECT_EQ(zu::test::open_descriptors(), descriptors);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, MachinesUnderFaults, ::testing::ValuesIn(zu::test::machine_names(machines_dir)),
                         [](const auto &param) { return zu::test::test_name(param.param); });

} // namespace
