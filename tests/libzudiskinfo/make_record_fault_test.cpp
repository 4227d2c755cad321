// SPDX-License-Identifier: MIT
// make_record() on a fixture machine (sata_machine.h: a SATA disk with udev
// entries, a mounted partition, one libblkid probes in an image) with every file
// operation and allocation of a call failed in turn, once and from there on:
// the answer is no record, or a record in which every fact is the one given
// without faults or that field's "unknown"; never another value, and no
// descriptor left open. Memory left behind shows in the sanitizer build's
// leak check.

#include <gtest/gtest.h>

#include "make_record_under_faults.h"
#include "sata_machine.h"

namespace {

TEST(MakeRecordUnderFaults, NoRecordOrOnlyTrueFacts)
{
    for (bool udev_identity : {true, false}) {
        SCOPED_TRACE(udev_identity ? "identity from udev" : "identity from sysfs");
        zu::test::SataMachine machine;
        if (!machine.build(udev_identity))
            GTEST_SKIP() << "mkfs.ext4 is not installed (tools/setup.sh test installs it)";
        auto sources = machine.sources();
        for (const std::string &name : zu::test::SataMachine::names())
            EXPECT_TRUE(zu::test::expect_only_true_facts_under_faults(machine.root(), name, sources.get()))
                << name << " has no record even without faults";
    }
}

} // namespace
