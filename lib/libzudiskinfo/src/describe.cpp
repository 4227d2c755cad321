// SPDX-License-Identifier: MIT
#include "describe.h"

#include "classification.h"
#include "identity_rules.h"
#include "size.h"
#include "storage_rules.h"

namespace zu::diskinfo {

DiskRecord record_of(const DeviceFacts &facts)
{
    DiskRecord record;
    record.name = facts.name;
    size_rules(facts, record);
    record.partition_nums = facts.partition_count;
    identity_rules(facts, record);
    classification_rules(facts, record);
    storage_rules(facts, record);
    return record;
}

zu::fs::Result<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name, const FactSources &sources)
{
    auto facts = gather_facts(root, name, sources);
    if (!facts)
        return facts.failure();
    return record_of(*facts);
}

} // namespace zu::diskinfo
