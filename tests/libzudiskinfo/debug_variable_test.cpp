// SPDX-License-Identifier: MIT
// The words of ZUDISKINFO_DEBUG: what each asks for, and what is said of a
// word the library does not know.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_lines.h"
#include "zudiskinfo/debug_variable.h"

namespace {

TEST(DebugVariable, WordsAskForTheTraceAndAnUnknownOneIsNamed)
{
    const std::string ignored = "\" is no word it knows, ignored (ZUDISKINFO_DEBUG=help lists them)";
    const struct {
        const char *value;
        bool records;
        std::vector<std::string> said;
    } cases[] = {
        {"", false, {}},
        {"record", true, {}},
        {"all", true, {}},
        {",,all,", true, {}},
        {"ALL", false, {"zudiskinfo: ZUDISKINFO_DEBUG: \"ALL" + ignored}},
        {"fields,record", true, {"zudiskinfo: ZUDISKINFO_DEBUG: \"fields" + ignored}},
        {"0xffff", false, {"zudiskinfo: ZUDISKINFO_DEBUG: \"0xffff" + ignored}},
        {"x\x1b]0;t\x07", false, {"zudiskinfo: ZUDISKINFO_DEBUG: \"x?]0;t?" + ignored}},
        {"help",
         false,
         {"zudiskinfo: ZUDISKINFO_DEBUG takes words separated by commas: record (each record's fields and where each "
          "came from), all, help"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        bool records = false;
        const auto lines =
            zu::test::fd_lines([&](int fd) { records = zu::zudiskinfo::parse_debug_words(c.value, fd).records; });
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(lines, c.said);
    }
}

} // namespace
