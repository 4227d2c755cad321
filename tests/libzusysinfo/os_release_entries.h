// SPDX-License-Identifier: MIT
#pragma once

// An os-release's keys and values as a map, to compare and to build one.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "zusysinfo/os_release.h"

namespace zu::test {

using OsReleaseEntries = std::map<std::string, std::string>;

inline OsReleaseEntries entries(const zu::zusysinfo::OsRelease &os)
{
    OsReleaseEntries all;
    os.for_each([&](std::string_view key, std::string_view value) {
        EXPECT_TRUE(all.emplace(key, value).second) << "key given twice: " << key;
    });
    return all;
}

// The os-release of KEY='value' lines: values free of single quotes.
inline zu::zusysinfo::OsRelease os_release_of(const OsReleaseEntries &entries)
{
    std::string text;
    for (const auto &[key, value] : entries)
        text += key + "='" + value + "'\n";
    auto os = zu::zusysinfo::parse_os_release(text);
    EXPECT_TRUE(os.ok());
    return os ? std::move(*os) : zu::zusysinfo::OsRelease();
}

} // namespace zu::test
