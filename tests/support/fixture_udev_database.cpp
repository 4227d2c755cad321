// SPDX-License-Identifier: MIT
#include "fixture_udev_database.h"

#include <fnmatch.h>

namespace zu::test {

using zu::disksources::Properties;

// Holds device properties by number and hardware entries in a list, and answers lookups from them
// without touching a real database. add() replaces all properties a device had, while add_hwdb()
// appends, so order matters there.
FixtureUdevDatabase &FixtureUdevDatabase::add(dev_t devnum, Properties properties)
{
    devices_[devnum] = std::move(properties);
    return *this;
}

FixtureUdevDatabase &FixtureUdevDatabase::add_hwdb(std::string pattern, std::string key, std::string value)
{
    hwdb_.push_back({std::move(pattern), std::move(key), std::move(value)});
    return *this;
}

FixtureUdevDatabase &FixtureUdevDatabase::on_entry(std::function<void(dev_t)> action)
{
    on_entry_ = std::move(action);
    return *this;
}

std::optional<Properties> FixtureUdevDatabase::entry(dev_t devnum, std::string_view,
                                                     std::initializer_list<zu::disksources::KeyNames> keys)
{
    if (on_entry_)
        on_entry_(devnum);
    // Looked up after the action has run, so a device the action adds or changes is seen by this
    // same call.
    auto it = devices_.find(devnum);
    if (it == devices_.end())
        return std::nullopt;
    Properties asked;
    for (const auto &names : keys)
        for (const char *key : names)
            if (auto found = it->second.find(std::string_view(key)); found != it->second.end())
                asked.insert(*found);
    // Empty for a known device with none of the asked keys, unlike the nullopt for an unknown one.
    return asked;
}

std::optional<std::string> FixtureUdevDatabase::hwdb(std::string_view modalias, std::string_view key)
{
    // fnmatch() needs a terminated string, which a string_view does not promise.
    const std::string lookup(modalias);
    for (const HwdbEntry &entry : hwdb_) {
        if (entry.key == key && ::fnmatch(entry.pattern.c_str(), lookup.c_str(), 0) == 0)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace zu::test
