// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/disksources/signature_probe.h"

namespace zu::test {

// A signature probe answering from what a test put in, by device node; a
// node it was given nothing for cannot be read. It keeps every node it was
// asked about, and the disk it was handed with it, so a test can tell which
// devices would have been read.
class FixtureSignatureProbe final : public zu::disksources::SignatureProbe {
public:
    struct Question {
        std::string devnode;
        std::optional<dev_t> expected;
        std::optional<zu::disksources::PartitionOnDisk> partition;
    };

    FixtureSignatureProbe &add(std::string devnode, zu::disksources::Signatures result);
    // A node that cannot be read, for `why` (with `error`, an errno).
    FixtureSignatureProbe &miss(std::string devnode, zu::disksources::ProbeMiss why, int error = 0);

    zu::disksources::Probed probe(std::string_view devnode, std::optional<dev_t> expected, uint32_t sector_size,
                                  const zu::disksources::PartitionOnDisk *partition) override;

    const std::vector<Question> &asked() const { return asked_; }

private:
    std::map<std::string, zu::disksources::Probed, std::less<>> results_;
    std::vector<Question> asked_;
};

} // namespace zu::test
