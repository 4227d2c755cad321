// SPDX-License-Identifier: MIT
// describe() on a fixture machine (sata_machine.h: a SATA disk with udev
// entries, a mounted partition, one libblkid probes in an image) with every file
// operation and allocation of a call failed in turn, once and from there on:
// the answer is no record, or a record in which every fact is the one given
// without faults or that field's "unknown"; never another value, and no
// descriptor left open. Memory left behind shows in the sanitizer build's
// leak check.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "describe.h"
#include "false_fact.h"
#include "fault_injection.h"
#include "sata_machine.h"

namespace {

using zu::diskinfo::DiskRecord;
using zu::test::false_fact;
using zu::test::Fault;
using zu::test::FaultScope;

void expect_no_false_fact(bool udev_identity)
{
    SCOPED_TRACE(udev_identity ? "identity from udev" : "identity from sysfs");
    zu::test::SataMachine machine;
    if (!machine.build(udev_identity))
        GTEST_SKIP() << "mkfs.ext4 is not installed (tools/setup.sh test installs it)";
    const zu::fs::Dir &root = machine.root();
    auto sources = machine.sources();

    // No record for an allocation that failed, as the library gives.
    const auto call = [&](const std::string &name) -> std::optional<DiskRecord> {
        try {
            auto record = zu::diskinfo::describe(root, name, sources.get());
            if (!record)
                return std::nullopt;
            return std::move(*record);
        } catch (const std::bad_alloc &) {
            return std::nullopt;
        }
    };

    for (const std::string &name : zu::test::SataMachine::names()) {
        SCOPED_TRACE(name);
        const auto [reference, file_operations, allocations] = zu::test::reference_run([&] { return call(name); });
        ASSERT_TRUE(reference);
        ASSERT_GT(file_operations, 0u) << "the wrappers did not stand in for libc's";
        const std::size_t descriptors = zu::test::open_descriptors();
        unsigned records = 0;
        for (const Fault &fault : zu::test::every_fault(file_operations, allocations)) {
            std::optional<DiskRecord> seen;
            unsigned failed = 0;
            {
                FaultScope scope(fault);
                seen = call(name);
                failed = scope.failed();
            }
            SCOPED_TRACE(zu::test::describe(fault));
            EXPECT_GT(failed, 0u) << "the call took another way than the reference run";
            if (seen) {
                ++records;
                EXPECT_EQ(false_fact(*seen, *reference), "");
            }
            EXPECT_EQ(zu::test::open_descriptors(), descriptors);
        }
        // Some faults miss what the record needs (a close, an optional
        // fact): the property is not only ever met by giving nothing.
        EXPECT_GT(records, 0u);
    }
}

TEST(DescribeUnderFaults, NoRecordOrOnlyTrueFacts)
{
    for (bool udev_identity : {true, false})
        expect_no_false_fact(udev_identity);
}

} // namespace
