// SPDX-License-Identifier: MIT
// The order disks are listed in.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zudiskinfo/natural_order.h"

namespace {

using namespace zu::zudiskinfo;

// Compares two names by their natural keys. A plain string comparison would put loop10 before
// loop2 and sdaa before sdb.
bool natural_less(std::string_view a, std::string_view b)
{
    return natural_key(a) < natural_key(b);
}

TEST(NaturalOrder, SortsKernelNames)
{
    std::vector<std::string> names{"sdaa",    "loop10", "vda",   "sdb", "nvme10n1", "loop2", "sda", "nvme0n1",
                                   "nvme2n1", "sdz",    "zram0", "sr0", "mmcblk0",  "md127", "md0"};
    std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return natural_less(a, b); });
    // Numbers compare by value, so nvme2n1 comes before nvme10n1. After sd, the single letters
    // come before aa, yet sdaa still precedes sr0: the length of a name alone does not decide.
    EXPECT_EQ(names, (std::vector<std::string>{"loop2", "loop10", "md0", "md127", "mmcblk0", "nvme0n1", "nvme2n1",
                                               "nvme10n1", "sda", "sdb", "sdz", "sdaa", "sr0", "vda", "zram0"}));
}

TEST(NaturalOrder, IsAStrictOrder)
{
    // loop01 and loop1 hold the same number but are different names, so one must still sort before
    // the other.
    for (auto [a, b] : std::vector<std::pair<const char *, const char *>>{
             {"sda", "sda"}, {"loop01", "loop1"}, {"a", "ab"}, {"x1y", "x1"}}) {
        EXPECT_FALSE(natural_less(a, b) && natural_less(b, a)) << a << " " << b;
        if (std::string(a) != b)
            EXPECT_NE(natural_less(a, b), natural_less(b, a)) << a << " " << b;
        else
            EXPECT_FALSE(natural_less(a, b));
    }
}

} // namespace
