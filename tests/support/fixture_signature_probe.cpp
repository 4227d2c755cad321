// SPDX-License-Identifier: MIT
#include "fixture_signature_probe.h"

namespace zu::test {

using zu::disksources::PartitionOnDisk;
using zu::disksources::Signatures;

// Answers probes from a map keyed by device node, which add() and miss() fill with a result or a
// reason for failure. Both replace what the node held before, so the last call for a node wins.
FixtureSignatureProbe &FixtureSignatureProbe::add(std::string devnode, Signatures result)
{
    results_.insert_or_assign(std::move(devnode), zu::disksources::Probed(std::move(result)));
    return *this;
}

FixtureSignatureProbe &FixtureSignatureProbe::miss(std::string devnode, zu::disksources::ProbeMiss why, int error)
{
    results_.insert_or_assign(std::move(devnode), zu::disksources::Probed(why, error));
    return *this;
}

zu::disksources::Probed FixtureSignatureProbe::probe(std::string_view devnode, std::optional<dev_t> expected, uint32_t,
                                                     const PartitionOnDisk *partition)
{
    Question question{std::string(devnode), expected, std::nullopt};
    if (partition)
        question.partition = *partition;
    // Recorded before the lookup, so that asked() also lists nodes the map has no answer for, in
    // the order of the calls.
    asked_.push_back(std::move(question));
    auto it = results_.find(devnode);
    if (it == results_.end())
        return std::nullopt;
    return it->second;
}

} // namespace zu::test
