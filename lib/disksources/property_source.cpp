// SPDX-License-Identifier: MIT
#include "zu/disk/property_source.h"

#include <fnmatch.h>

namespace zu::disk {

std::string_view property_value(const Properties &properties, std::string_view key)
{
    auto it = properties.find(key);
    // The view points into `properties`, so it holds only while that map lives and the entry is
    // unchanged.
    return it == properties.end() ? std::string_view() : std::string_view(it->second);
}

FixturePropertySource &FixturePropertySource::add(dev_t devnum, Properties properties)
{
    // A second call for the same number replaces the whole earlier set; the two are not merged.
    devices_[devnum] = std::move(properties);
    return *this;
}

FixturePropertySource &FixturePropertySource::add_hwdb(std::string pattern, std::string key,
                                                       std::string value)
{
    hwdb_.push_back({std::move(pattern), std::move(key), std::move(value)});
    return *this;
}

std::optional<Properties> FixturePropertySource::block_device(dev_t devnum)
{
    auto it = devices_.find(devnum);
    if (it == devices_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> FixturePropertySource::hwdb(std::string_view modalias,
                                                       std::string_view key)
{
    // fnmatch() needs a terminated string, which a view does not promise.
    const std::string lookup(modalias);
    for (const HwdbEntry &entry : hwdb_) {
        // The first entry added that fits wins. With no flags `*` also crosses `/`:
        // "pci:v00001AF4*" matches "pci:v00001AF4d00001000", while a pattern without `*` must fit
        // the whole string.
        if (entry.key == key && ::fnmatch(entry.pattern.c_str(), lookup.c_str(), 0) == 0)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace zu::disk
