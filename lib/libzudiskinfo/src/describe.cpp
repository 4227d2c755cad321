// SPDX-License-Identifier: MIT
#include "zudiskinfo/describe.h"

#include <cerrno>

#include "zudiskinfo/classification_rules.h"
#include "zudiskinfo/identity_rules.h"
#include "zudiskinfo/size_rules.h"
#include "zudiskinfo/storage_rules.h"

namespace zu::zudiskinfo {

// Gathers the facts of one device, retrying while they keep changing, then lets four rule sets
// fill the record from them.
DiskRecord record_of(const DeviceFacts &facts)
{
    DiskRecord record;
    record.name = facts.name;
    size_rules(facts, record);
    identity_rules(facts, record);
    classification_rules(facts, record);
    storage_rules(facts, record);
    return record;
}

zu::fs::Result<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name, const FactSources &sources)
{
    DeviceFacts facts;
    for (int take = 1;; ++take) {
        auto gathered = gather_facts(root, name, sources, facts);
        if (gathered)
            return record_of(facts);
        // Other errors return at once; a change is retried until take reaches describe_takes.
        if (gathered.error() != zu::fs::kept_changing || take == describe_takes)
            return gathered.failure();
        // Starts the next take empty, so nothing from the abandoned one lingers.
        facts = DeviceFacts();
    }
}

} // namespace zu::zudiskinfo
