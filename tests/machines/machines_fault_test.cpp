// SPDX-License-Identifier: MIT
// Every record of every machine under tests/machines with each of its file
// operations and allocations failed in turn (fault_injection.h): no record,
// or one that states nothing but the facts given without faults and
// "unknown". The machines reach what the fixture of the diskinfo fault test
// does not: NVMe, SCSI, MMC, USB, device mapper and md, file systems
// spanning several devices.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "captured_machine.h"
#include "false_fact.h"
#include "fault_injection.h"

namespace {

using zu::diskinfo::DiskRecord;
using zu::test::Fault;
using zu::test::FaultScope;

const std::string machines_dir = MACHINES_DIR;

class MachinesUnderFaults : public ::testing::TestWithParam<std::string> {};

TEST_P(MachinesUnderFaults, NoRecordOrOnlyTrueFacts)
{
    const std::string dir = machines_dir + "/" + GetParam();
    const std::vector<std::string> captures = zu::test::captures_in(dir);
    ASSERT_EQ(captures.size(), 1u) << dir;
    zu::test::UnpackedMachine machine(dir + "/" + captures[0]);
    const auto sources = machine.sources();
    const auto call = [&](const std::string &name) -> std::optional<DiskRecord> {
        try {
            auto record = zu::diskinfo::describe(machine.root(), name, sources);
            if (!record)
                return std::nullopt;
            return std::move(*record);
        } catch (const std::bad_alloc &) {
            return std::nullopt; // the library's C boundary gives no record
        }
    };

    for (const std::string &name : zu::test::record_names(machine.root())) {
        SCOPED_TRACE(name);
        const auto [reference, file_operations, allocations] = zu::test::reference_run([&] { return call(name); });
        if (!reference)
            continue; // the expected file says so; nothing to compare with
        ASSERT_GT(file_operations, 0u) << "the wrappers did not stand in for libc's";
        const std::size_t descriptors = zu::test::open_descriptors();
        for (const Fault &fault : zu::test::every_fault(file_operations, allocations)) {
            std::optional<DiskRecord> seen;
            {
                FaultScope scope(fault);
                seen = call(name);
            }
            SCOPED_TRACE(zu::test::describe(fault));
            if (seen) {
                EXPECT_EQ(zu::test::false_fact(*seen, *reference), "");
            }
            EXPECT_EQ(zu::test::open_descriptors(), descriptors);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Captured, MachinesUnderFaults,
                         ::testing::ValuesIn(zu::test::machine_names(machines_dir)),
                         [](const auto &param) { return zu::test::test_name(param.param); });

} // namespace
