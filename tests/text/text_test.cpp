// SPDX-License-Identifier: MIT
#include "zu/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks line splitting, prefix tests, trimming and the printable-text test on literal inputs. The
// helper gathers lines by letting take_line shorten its own copy of the view until nothing is
// left, so each call must consume something or the loop never ends.
std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty())
        lines.emplace_back(zu::text::take_line(text));
    return lines;
}

TEST(Text, TakeLineWalksEveryLineOnce)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ(lines_of(""), Lines{});
    EXPECT_EQ(lines_of("a"), Lines{"a"});
    // A final line feed ends the last line and does not start an empty one.
    EXPECT_EQ(lines_of("a\n"), Lines{"a"});
    EXPECT_EQ(lines_of("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(lines_of("\n\nb\n"), (Lines{"", "", "b"}));
    EXPECT_EQ(lines_of("a\r\nb"), (Lines{"a\r", "b"})); // a CR is the caller's
}

TEST(Text, PrefixTrim)
{
    EXPECT_TRUE(zu::text::starts_with("nvme0n1", "nvme"));
    EXPECT_TRUE(zu::text::starts_with("md", "md"));
    EXPECT_TRUE(zu::text::starts_with("x", ""));
    EXPECT_FALSE(zu::text::starts_with("nv", "nvme"));
    EXPECT_FALSE(zu::text::starts_with("dm-0", "md"));

    // The second argument is a set of characters, not a sequence; the inner blank stays.
    EXPECT_EQ(zu::text::trim("  a b \t", " \t"), "a b");
    EXPECT_EQ(zu::text::trim(" \t ", " \t"), "");
    EXPECT_EQ(zu::text::trim_front("  a b ", " "), "a b ");
    EXPECT_EQ(zu::text::trim_front("   ", " "), "");
}

TEST(Text, PrintableTextIsValidUtf8WithoutControls)
{
    for (const char *text : {"", "Debian GNU/Linux 12", "caf\xc3\xa9", "\xf0\x9f\x90\xa7"})
        EXPECT_TRUE(zu::text::is_printable_text(text)) << text;
    for (const char *text :
         {"tab\there", "line\n", "del\x7f", "c1\xc2\x9b", "bad\xff", "\xc0\xaf", "\xed\xa0\x80", "cut\xe2\x82"})
        EXPECT_FALSE(zu::text::is_printable_text(text)) << text;
}

} // namespace
