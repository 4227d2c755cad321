#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu::disk {

// What the udev database records for one device: ID_FS_TYPE=ext4,
// ID_MODEL_ENC=..., and the kernel's own uevent keys (DEVNAME, DEVTYPE...).
using Properties = std::map<std::string, std::string, std::less<>>;

// The value of `key`, or an empty view when it is absent; udev never records
// an empty value that means something, so absent and empty are one case.
std::string_view property_value(const Properties &properties, std::string_view key);

// The udev database and the hardware database. An interface because libudev
// always reads the live /sys and /run/udev and cannot be pointed at a
// fixture tree; tests use FixturePropertySource.
class PropertySource {
public:
    virtual ~PropertySource() = default;

    // Properties of the block device `devnum`; nullopt when the database has
    // no entry for it (no udevd on the machine, or not processed yet).
    virtual std::optional<Properties> block_device(dev_t devnum) = 0;

    // The hardware database's `key` for a lookup string, matched against the
    // database's patterns ("pci:v00001AF4" or a device's whole modalias ->
    // ID_VENDOR_FROM_DATABASE "Red Hat, Inc."); nullopt when none matches.
    virtual std::optional<std::string> hwdb(std::string_view modalias, std::string_view key) = 0;
};

// The live databases through libudev. Never null; a machine without udevd or
// without a compiled hardware database simply answers nullopt. Throws only
// std::bad_alloc.
std::unique_ptr<PropertySource> make_udev_source();

// Answers from what a test put in: devices by number, hardware database
// entries by fnmatch(3) pattern, first added pattern first.
class FixturePropertySource final : public PropertySource {
public:
    FixturePropertySource &add(dev_t devnum, Properties properties);
    FixturePropertySource &add_hwdb(std::string pattern, std::string key, std::string value);

    std::optional<Properties> block_device(dev_t devnum) override;
    std::optional<std::string> hwdb(std::string_view modalias, std::string_view key) override;

private:
    struct HwdbEntry {
        std::string pattern;
        std::string key;
        std::string value;
    };

    std::map<dev_t, Properties> devices_;
    std::vector<HwdbEntry> hwdb_;
};

} // namespace zu::disk
