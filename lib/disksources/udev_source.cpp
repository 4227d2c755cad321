// The live udev and hardware databases through libudev.

#include <libudev.h>

#include <memory>

#include "zu/disk/property_source.h"

namespace zu::disk {
namespace {

// Answers property lookups through libudev: a block device's properties by device number, and
// single hardware database values by modalias and key. Both lookups use one udev context, and the
// deleters here hand each libudev object back through its own unref call. A context, device or
// database that cannot be had gives nullopt.
struct UdevUnref {
    void operator()(udev *handle) const noexcept { udev_unref(handle); }
};
struct UdevDeviceUnref {
    void operator()(udev_device *device) const noexcept { udev_device_unref(device); }
};
struct UdevHwdbUnref {
    void operator()(udev_hwdb *hwdb) const noexcept { udev_hwdb_unref(hwdb); }
};

using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeviceUnref>;
using UdevHwdbPtr = std::unique_ptr<udev_hwdb, UdevHwdbUnref>;

class UdevPropertySource final : public PropertySource {
public:
    explicit UdevPropertySource(UdevPtr context) : udev_(std::move(context)) {}

    std::optional<Properties> block_device(dev_t devnum) override
    {
        if (!udev_)
            return std::nullopt;
        UdevDevicePtr device(udev_device_new_from_devnum(udev_.get(), 'b', devnum));
        if (!device)
            return std::nullopt;
        // libudev builds a device from sysfs alone; only a database entry
        // written by udevd marks it initialized. Without one its properties
        // would be the kernel's uevent and nothing udev learnt.
        if (udev_device_get_is_initialized(device.get()) <= 0)
            return std::nullopt;
        Properties properties;
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device.get()))
        {
            const char *name = udev_list_entry_get_name(entry);
            const char *value = udev_list_entry_get_value(entry);
            // An entry without a name is skipped, while one without a value is kept with an empty
            // string.
            if (name)
                properties.emplace(name, value ? value : "");
        }
        return properties;
    }

    std::optional<std::string> hwdb(std::string_view modalias, std::string_view key) override
    {
        if (!udev_)
            return std::nullopt;
        // Opening the database maps hwdb.bin; do it once, on first use.
        if (!hwdb_tried_) {
            // Set before the attempt, so a database that failed to open is not tried again on
            // later lookups.
            hwdb_tried_ = true;
            hwdb_.reset(udev_hwdb_new(udev_.get()));
        }
        if (!hwdb_)
            return std::nullopt;
        // A string_view need not end in NUL, and libudev takes a C string.
        const std::string lookup(modalias);
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_hwdb_get_properties_list_entry(hwdb_.get(),
                                                                          lookup.c_str(), 0))
        {
            const char *name = udev_list_entry_get_name(entry);
            const char *value = udev_list_entry_get_value(entry);
            // libudev matches only the modalias; the key is picked out here, and the first entry
            // that fits wins.
            if (name && value && key == name)
                return std::string(value);
        }
        return std::nullopt;
    }

private:
    // Members are destroyed in reverse order, so hwdb_ is released before the context it was
    // opened with.
    UdevPtr udev_;
    bool hwdb_tried_ = false;
    UdevHwdbPtr hwdb_;
};

} // namespace

std::unique_ptr<PropertySource> make_udev_source()
{
    // When udev_new() gives null the source is still made, and its lookups return nullopt.
    return std::make_unique<UdevPropertySource>(UdevPtr(udev_new()));
}

} // namespace zu::disk
