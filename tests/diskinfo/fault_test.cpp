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
#include "fault_injection.h"
#include "sata_machine.h"

namespace {

using zu::diskinfo::DiskRecord;
using zu::test::Fault;
using zu::test::FaultScope;

// Each fact of `seen` is the reference's or its field's "unknown"; the
// facts a record cannot be without are the reference's. The first field
// that is neither, or "" when there is none.
template <typename T>
bool same_or(const T &seen, const T &reference, const T &unknown)
{
    return seen == reference || seen == unknown;
}

std::string false_fact(const DiskRecord &seen, const DiskRecord &reference)
{
    const std::optional<std::string> none;
    if (seen.name != reference.name)
        return "name";
    if (!same_or(seen.vendor, reference.vendor, none))
        return "vendor " + seen.vendor.value_or("");
    if (!same_or(seen.model, reference.model, none))
        return "model " + seen.model.value_or("");
    if (!same_or(seen.serial, reference.serial, none))
        return "serial " + seen.serial.value_or("");
    if (!same_or(seen.disk_type, reference.disk_type, DISK_TYPE_NONE))
        return "disk_type " + std::to_string(seen.disk_type);
    // SATA is also the interface of a SATA disk whose link speed is unknown.
    const bool sata_speed_unknown = seen.inter_type == DISK_INTERFACE_SATA &&
                                    (reference.inter_type == DISK_INTERFACE_SATA2 ||
                                     reference.inter_type == DISK_INTERFACE_SATA3);
    if (!same_or(seen.inter_type, reference.inter_type, DISK_INTERFACE_NONE) && !sata_speed_unknown)
        return "inter_type " + std::to_string(seen.inter_type);
    if (!same_or(seen.rpm, reference.rpm, 0u))
        return "rpm " + std::to_string(seen.rpm);
    if (seen.sectors_num != reference.sectors_num || seen.sector_size != reference.sector_size ||
        seen.total_size_MiB != reference.total_size_MiB)
        return "size " + std::to_string(seen.sectors_num) + "x" + std::to_string(seen.sector_size);
    if (seen.partition_nums != reference.partition_nums)
        return "partition_nums " + std::to_string(seen.partition_nums);
    if (!same_or(seen.uuid, reference.uuid, none))
        return "uuid " + seen.uuid.value_or("");
    if (seen.mounted != reference.mounted || seen.mount_path != reference.mount_path)
        return "mounted " + std::to_string(seen.mounted) + " at " + seen.mount_path.value_or("");
    if (!same_or(seen.format, reference.format, DISK_FMT_UNKNOW))
        return "format " + std::to_string(seen.format);
    if (!same_or(seen.part_type, reference.part_type, DISK_PART_UNKNOW))
        return "part_type " + std::to_string(seen.part_type);
    return {};
}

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
            return zu::diskinfo::describe(root, name, sources.get());
        } catch (const std::bad_alloc &) {
            return std::nullopt;
        }
    };

    for (const std::string &name : zu::test::SataMachine::names()) {
        SCOPED_TRACE(name);
        std::optional<DiskRecord> reference;
        unsigned file_operations = 0, allocations = 0;
        {
            FaultScope count;
            reference = call(name);
            file_operations = count.file_operations();
            allocations = count.allocations();
        }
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
