// SPDX-License-Identifier: MIT
#pragma once

// make_record() under every fault (fault_injection.h): the one loop both fault
// tests run, on a fixture machine and on the captured ones.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "false_fact.h"
#include "fault_injection.h"
#include "zudiskinfo/make_record.h"

namespace zu::test {

// make_record() of `name` with each file operation and allocation of the call
// failed in turn, once and from there on: no record, or one in which every
// fact is the one given without faults or its field's "unknown"; never
// another value, and no descriptor left open. Each call makes its sources
// afresh with `make_sources()`, whose result's get() gives the
// FactSources, as the library does for each call (a live udev source keeps
// its libudev context). False, and nothing tried, when the call gives no
// record even without faults.
template <typename MakeSources>
inline bool expect_only_true_facts_under_faults_of(const zu::fs::Dir &root, const std::string &name,
                                                   MakeSources &&make_sources)
{
    SCOPED_TRACE(name);
    // No record for an allocation that failed, as the library's C boundary gives.
    const auto call = [&]() -> std::optional<zu::zudiskinfo::DiskRecord> {
        try {
            auto sources = make_sources();
            auto record = zu::zudiskinfo::make_record(root, name, sources.get());
            if (!record)
                return std::nullopt;
            return std::move(*record);
        } catch (const std::bad_alloc &) {
            return std::nullopt;
        }
    };
    const auto [reference, file_operations, allocations] = reference_run(call);
    if (!reference)
        return false;
    EXPECT_GT(file_operations, 0u) << "the wrappers did not stand in for libc's";
    const std::size_t descriptors = open_descriptors();
    unsigned records = 0;
    for (const Fault &fault : every_fault(file_operations, allocations)) {
        std::optional<zu::zudiskinfo::DiskRecord> seen;
        unsigned failed = 0;
        {
            FaultScope scope(fault);
            seen = call();
            failed = scope.failed();
        }
        SCOPED_TRACE(describe(fault));
        EXPECT_GT(failed, 0u) << "the call took another way than the reference run";
        if (seen) {
            ++records;
            EXPECT_EQ(false_fact(*seen, *reference), "");
        }
        EXPECT_EQ(open_descriptors(), descriptors);
    }
    // Some faults miss what the record needs (a close, an optional fact):
    // the property is not only ever met by giving nothing.
    EXPECT_GT(records, 0u);
    return true;
}

// The same with sources that hold no state between calls, made once.
inline bool expect_only_true_facts_under_faults(const zu::fs::Dir &root, const std::string &name,
                                                const zu::zudiskinfo::FactSources &sources)
{
    struct Borrowed {
        const zu::zudiskinfo::FactSources &sources;
        zu::zudiskinfo::FactSources get() const { return sources; }
    };
    return expect_only_true_facts_under_faults_of(root, name, [&] { return Borrowed{sources}; });
}

} // namespace zu::test
