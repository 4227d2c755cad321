// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/disksources/udev_database.h"

namespace zu::test {

// A udev database answering from what a test put in: devices by number (the
// sysfs directory the caller names is not looked at), with the keys asked for
// only, as the live database gives them,
// hardware database entries by fnmatch(3) pattern, first added pattern first.
class FixtureUdevDatabase final : public zu::disksources::UdevDatabase {
public:
    FixtureUdevDatabase &add(dev_t devnum, zu::disksources::Properties properties);
    FixtureUdevDatabase &add_hwdb(std::string pattern, std::string key, std::string value);

    // Runs `action` with the device number at the start of every entry()
    // call: a test changes the fixture tree there (new media, say) between
    // the reads a description makes before and after the entry.
    FixtureUdevDatabase &on_entry(std::function<void(dev_t)> action);

    std::optional<zu::disksources::Properties> entry(dev_t devnum, std::string_view sys_dir,
                                                     std::initializer_list<zu::disksources::KeyNames> keys) override;
    std::optional<std::string> hwdb(std::string_view modalias, std::string_view key) override;

private:
    struct HwdbEntry {
        std::string pattern;
        std::string key;
        std::string value;
    };

    std::map<dev_t, zu::disksources::Properties> devices_;
    std::vector<HwdbEntry> hwdb_;
    std::function<void(dev_t)> on_entry_;
};

} // namespace zu::test
