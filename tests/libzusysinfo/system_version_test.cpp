// SPDX-License-Identifier: MIT
#include "zusysinfo/system_version.h"

#include <gtest/gtest.h>

#include <string>

#include "os_release_entries.h"

namespace {

using OsRelease = zu::test::OsReleaseEntries;

// Joins the two parts with a blank, the form the table's expected texts are written in. An empty
// second part adds no blank, so a lone "Linux" stays "Linux".
std::string text_of(const zu::zusysinfo::Version &version)
{
    std::string text(version.first);
    if (!version.second.empty())
        text += " " + std::string(version.second);
    // Ties size() to the joined text, blank included: "Linux" and "3" must report 5 + 1 + 1 = 7. A
    // mismatch fails the test but still returns the text for the caller's own comparison.
    EXPECT_EQ(text.size(), version.size());
    return text;
}

struct VersionCase {
    const char *name;
    OsRelease os;
    const char *system_name;
    const char *short_version;
    const char *verbose_version;
};

// Rows that set several keys pin which one wins, so each value in such a row has to differ. With
// IMAGE_VERSION "img" and VERSION "v" the short form gives "img" while the verbose one gives
// "Linux v"; a lone codename reaches only the short form.
const VersionCase version_cases[] = {
    {"nothing set", {}, "Linux", "", "Linux"},
    {"a full release",
     {{"NAME", "Debian GNU/Linux"},
      {"VERSION_ID", "12"},
      {"VERSION", "12 (bookworm)"},
      {"VERSION_CODENAME", "bookworm"},
      {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"}},
     "Debian GNU/Linux",
     "12",
     "Debian GNU/Linux 12 (bookworm)"},
    {"IMAGE_VERSION before BUILD_ID, VERSION, VERSION_CODENAME",
     {{"IMAGE_VERSION", "img"}, {"BUILD_ID", "b1"}, {"VERSION", "v"}, {"VERSION_CODENAME", "c"}},
     "Linux",
     "img",
     "Linux v"},
    {"BUILD_ID before VERSION", {{"BUILD_ID", "rolling"}, {"VERSION", "v"}}, "Linux", "rolling", "Linux v"},
    {"VERSION before VERSION_CODENAME", {{"VERSION", "v"}, {"VERSION_CODENAME", "c"}}, "Linux", "v", "Linux v"},
    {"VERSION_CODENAME last", {{"NAME", "Sid"}, {"VERSION_CODENAME", "sid"}}, "Sid", "sid", "Sid"},
    {"verbose: NAME and VERSION before VERSION_ID",
     {{"NAME", "Fedora Linux"}, {"VERSION", "40 (Workstation)"}, {"VERSION_ID", "40"}},
     "Fedora Linux",
     "40",
     "Fedora Linux 40 (Workstation)"},
    {"verbose: NAME and VERSION_ID", {{"NAME", "Arch"}, {"VERSION_ID", "2024.01"}}, "Arch", "2024.01", "Arch 2024.01"},
    {"verbose: the default name with a version", {{"VERSION_ID", "3"}}, "Linux", "3", "Linux 3"},
    {"PRETTY_NAME alone", {{"PRETTY_NAME", "Pretty"}}, "Linux", "", "Pretty"},
};

TEST(SystemVersion, Table)
{
    // The checks are EXPECT, so one failing row doesn't hide the later ones; the trace names the
    // row.
    for (const VersionCase &c : version_cases) {
        SCOPED_TRACE(c.name);
        const zu::zusysinfo::OsRelease os = zu::test::os_release_of(c.os);
        EXPECT_EQ(zu::zusysinfo::system_name(os), c.system_name);
        EXPECT_EQ(text_of(zu::zusysinfo::system_version(os, false)), c.short_version);
        EXPECT_EQ(text_of(zu::zusysinfo::system_version(os, true)), c.verbose_version);
    }
}

} // namespace
