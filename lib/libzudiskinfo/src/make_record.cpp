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
    size_rules(facts, record);
    identity_rules(facts, record);
    classification_rules(facts, record);
    storage_rules(facts, record);
    return record;
}

zu::fs::Result<DiskRecord> make_record(const zu::fs::Dir &root, std::string_view name, const FactSources &sources)
{
    for (int take = 1;; ++take) {
        auto facts = gather_facts(root, name, sources);
        if (facts)
            return record_of(*facts);
        if (facts.error() != zu::fs::kept_changing || take == record_takes)
            return facts.failure();
    }
}

} // namespace zu::zudiskinfo
