// SPDX-License-Identifier: MIT
#include "zudiskinfo/make_record.h"

#include <cerrno>

#include "zudiskinfo/classification_rules.h"
#include "zudiskinfo/identity_rules.h"
#include "zudiskinfo/size_rules.h"
#include "zudiskinfo/storage_rules.h"

namespace zu::zudiskinfo {

DiskRecord record_of(const DeviceFacts &facts)
{
    DiskRecord record;
    record.name = facts.name;
    record.from.name = Source::kernel_name;
    size_rules(facts, record);
    identity_rules(facts, record);
    classification_rules(facts, record);
    storage_rules(facts, record);
    return record;
}

namespace {

// The record of `facts`, told to `trace` when there is one. Never inlined:
// the record is made in a frame of its own once the facts are gathered, not
// in make_record()'s, which stays on the stack through gather_facts() and
// its deepest calls (a caller may be a thread of a small stack).
__attribute__((noinline)) zu::fs::Result<DiskRecord> record_from(const DeviceFacts &facts, const RecordTrace *trace)
{
    if (!trace)
        return record_of(facts);
    DiskRecord record = record_of(facts);
    trace->record(facts, record);
    return zu::fs::Result<DiskRecord>(std::move(record));
}

} // namespace

zu::fs::Result<DiskRecord> make_record(const zu::fs::Dir &root, std::string_view name, const FactSources &sources,
                                       const RecordTrace *trace)
{
    for (int take = 1;; ++take) {
        auto facts = gather_facts(root, name, sources);
        if (facts)
            return record_from(*facts, trace);
        if (facts.error() != zu::fs::kept_changing || take == record_takes)
            return facts.failure();
        if (trace)
            trace->taken_again(name, take + 1, record_takes);
    }
}

} // namespace zu::zudiskinfo
