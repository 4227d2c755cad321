// SPDX-License-Identifier: MIT
// The udev database: a value of an entry, and the live databases through
// libudev.

#include "zu/disksources/udev_database.h"

#include <libudev.h>

#include <memory>

#include "zu/disksources/signature_probe.h"
#include "zu/fs/devnum.h"
#include "zu/fs/strict_number.h"
#include "zu/text.h"

namespace zu::disksources {

std::string_view property_value(const Properties &properties, std::string_view key)
{
    auto it = properties.find(key);
    return it == properties.end() ? std::string_view() : std::string_view(it->second);
}

bool entry_of_media(const Properties &entry, uint64_t diskseq)
{
    constexpr std::string_view by_diskseq = "/disk/by-diskseq/";
    constexpr std::string_view part = "-part";
    // DEVLINKS holds the links' paths, one blank between two.
    std::string_view links = property_value(entry, udev_key::devlinks);
    while (!links.empty()) {
        const std::size_t blank = links.find(' ');
        const std::string_view link = links.substr(0, blank);
        links = blank == std::string_view::npos ? std::string_view() : links.substr(blank + 1);
        const std::size_t at = link.rfind(by_diskseq);
        if (at == std::string_view::npos)
            continue;
        std::string_view number = link.substr(at + by_diskseq.size());
        if (const std::size_t cut = number.find(part); cut != std::string_view::npos) {
            if (!zu::fs::parse_u32(number.substr(cut + part.size())))
                return false;
            number = number.substr(0, cut);
        }
        if (zu::fs::parse_u64(number) != diskseq)
            return false;
    }
    return true;
}

namespace {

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

class LibudevDatabase final : public UdevDatabase {
public:
    // Borrows `root`.
    LibudevDatabase(const zu::fs::Dir &root, HwdbAnswerKeeper *kept) : root_(root), kept_(kept) {}

    std::optional<Properties> entry(dev_t devnum, std::string_view sys_dir, std::initializer_list<KeyNames> keys) override
    {
        // udevd writes one file a device it has processed, named by type and
        // number ("b8:0"), and libudev reads it from there. With no file, and
        // on a machine without udevd, the answer is known without the system
        // calls libudev spends building the device from sysfs first. Without a
        // database there is no such file either: the directory is not looked
        // at first, which would cost each call one more.
        const std::string number = zu::fs::format_devnum(devnum);
        if (!root_.exists("run/udev/data/b" + number))
            return std::nullopt;
        UdevDevicePtr device = open_device(devnum, number, sys_dir);
        if (!device)
            return std::nullopt;
        // libudev builds a device from sysfs alone; only a database entry
        // written by udevd marks it initialized. Without one its properties
        // would be the kernel's uevent and nothing udev learnt.
        if (udev_device_get_is_initialized(device.get()) <= 0)
            return std::nullopt;
        if (!whole_copy(device.get()))
            return std::nullopt;
        // Key by key: listing all properties copies each of the dozens an
        // entry holds, twice.
        Properties properties;
        auto copy = [&](const char *key) {
            if (const char *value = udev_device_get_property_value(device.get(), key))
                properties.emplace(key, value);
        };
        for (const KeyNames &names : keys)
            for (const char *key : names)
                copy(key);
        return properties;
    }

    std::optional<std::string> hwdb(std::string_view modalias, std::string_view key) override
    {
        if (!kept_)
            return look_up(modalias, key);
        return kept_->answer(root_, modalias, key, [&] { return look_up(modalias, key); });
    }

private:
    // libudev leaves out each line of an entry's file it fails to copy (out
    // of memory), so that a lost line cannot be told from one never written
    // where nothing else shows it: an entry is taken only where it bears no
    // sign of such a loss.
    //   - A file system's type and usage are written together (udev's blkid
    //     builtin): a usage without a type is a type lost, not "no file
    //     system".
    //   - A whole disk (a device with a `diskseq`) that udev links below
    //     dev/disk/by-diskseq has its entry name that link: one that names
    //     none has lost it, and may be left from other media.
    bool whole_copy(udev_device *device)
    {
        static constexpr const char *fs_type = udev_name(&Signatures::fs_type);
        if (!udev_device_get_property_value(device, fs_type) && udev_device_get_property_value(device, udev_key::fs_usage))
            return false;
        constexpr std::string_view by_diskseq = "/disk/by-diskseq/";
        udev_list_entry *link = nullptr;
        udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(device))
        {
            const char *path = udev_list_entry_get_name(link);
            if (path && std::string_view(path).find(by_diskseq) != std::string_view::npos)
                return true;
        }
        const char *syspath = udev_device_get_syspath(device);
        const char *name = udev_device_get_sysname(device);
        if (!syspath || !name || !root_.exists(std::string(syspath) + "/diskseq"))
            return true; // a partition, or a kernel that numbers no media
        return !linked_by_diskseq(name);
    }

    // Whether a link below dev/disk/by-diskseq leads to the device of kernel
    // name `name` ("../../loop0"). What cannot be read counts as a link: the
    // entry is then not believed.
    bool linked_by_diskseq(std::string_view name) const
    {
        constexpr std::string_view dir = "dev/disk/by-diskseq";
        auto links = root_.list(dir);
        if (!links)
            return !zu::fs::is_absent(links.error());
        for (std::string_view link : *links) {
            auto target = root_.read_link(std::string(dir) + "/" + std::string(link));
            if (!target)
                return true;
            const std::string_view to = target->view();
            if (to.substr(to.rfind('/') + 1) == name)
                return true;
        }
        return false;
    }

    std::optional<std::string> look_up(std::string_view modalias, std::string_view key)
    {
        if (!context())
            return std::nullopt;
        // Opening the database maps hwdb.bin; do it once, on first use.
        if (!hwdb_tried_) {
            hwdb_tried_ = true;
            hwdb_.reset(udev_hwdb_new(udev_.get()));
        }
        if (!hwdb_)
            return std::nullopt;
        const std::string lookup(modalias);
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_hwdb_get_properties_list_entry(hwdb_.get(), lookup.c_str(), 0))
        {
            const char *name = udev_list_entry_get_name(entry);
            const char *value = udev_list_entry_get_value(entry);
            if (name && value && key == name)
                return std::string(value);
        }
        return std::nullopt;
    }

    // libudev walks the path it is given component by component, and
    // sys/dev/block/M:m is a link to walk on top; the device's own directory
    // is the shorter way: the caller's, else read from that link. The number
    // it reports is checked, so a directory out of step with the device is
    // not taken.
    UdevDevicePtr open_device(dev_t devnum, const std::string &number, std::string_view sys_dir)
    {
        if (!context())
            return nullptr;
        std::string syspath;
        constexpr std::string_view devices = "sys/devices/";
        // "../../devices/virtual/block/loop0" from sys/dev/block
        constexpr std::string_view up = "../../";
        if (zu::text::starts_with(sys_dir, devices)) {
            syspath = "/" + std::string(sys_dir);
        } else if (auto target = root_.read_link("sys/dev/block/" + number);
                   target && zu::text::starts_with(target->view(), "../../devices/")) {
            syspath = "/sys/" + std::string(target->view().substr(up.size()));
        }
        if (!syspath.empty()) {
            UdevDevicePtr device(udev_device_new_from_syspath(udev_.get(), syspath.c_str()));
            if (device && udev_device_get_devnum(device.get()) == devnum)
                return device;
        }
        return UdevDevicePtr(udev_device_new_from_devnum(udev_.get(), 'b', devnum));
    }

    // The library context, made on first use.
    udev *context()
    {
        if (!udev_tried_) {
            udev_tried_ = true;
            udev_.reset(udev_new());
        }
        return udev_.get();
    }

    const zu::fs::Dir &root_;
    HwdbAnswerKeeper *const kept_;
    bool udev_tried_ = false;
    UdevPtr udev_;
    bool hwdb_tried_ = false;
    UdevHwdbPtr hwdb_;
};

} // namespace

std::unique_ptr<UdevDatabase> open_udev_database(const zu::fs::Dir &root, HwdbAnswerKeeper *kept)
{
    return std::make_unique<LibudevDatabase>(root, kept);
}

} // namespace zu::disksources
