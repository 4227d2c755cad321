// SPDX-License-Identifier: MIT
#pragma once

// Block devices of a test's own, for the tests of the real library on the
// live machine. A record of a device, or a whole program's run over the
// disks it lists, reads the media of each (the library probes what udev has
// no entry for), so a device another program attached whose reads stall or
// fail would hold up or fail the test. So a test takes records of its own
// loop devices only, and runs a whole program in a view of the machine whose
// /sys/block shows those alone (device_view.c). A user other than root, who
// can attach none, takes some of the machine's disks whose nodes it may not
// open: no record of them reads their media.

#include <unistd.h>

#include <string>
#include <vector>

#include "command_output.h"

namespace zu::test {

// A loop device over `image`, a file of the test's, with its partitions
// scanned and, when `sector_size` is given, sectors of that size; detached
// at the end while it still reads the image (another program may have taken
// the number once it was free). Root only: attached() says whether it was.
class OwnLoopDevice {
public:
    explicit OwnLoopDevice(const std::string &image, unsigned sector_size = 0) : image_(image)
    {
        const std::string size = sector_size ? " --sector-size " + std::to_string(sector_size) : "";
        auto out = command_output("losetup --find --show --partscan" + size + " '" + image + "' 2>/dev/null");
        if (out && out->size() > 1 && out->back() == '\n')
            node_ = out->substr(0, out->size() - 1);
    }
    OwnLoopDevice(const OwnLoopDevice &) = delete;
    OwnLoopDevice &operator=(const OwnLoopDevice &) = delete;
    ~OwnLoopDevice()
    {
        if (!node_.empty() && command_output("losetup --noheadings --output BACK-FILE " + node_) == image_ + "\n")
            command_output("losetup --detach " + node_);
    }

    bool attached() const { return !node_.empty(); }
    // "/dev/loop7" and "loop7".
    const std::string &node() const { return node_; }
    std::string name() const { return node_.substr(node_.rfind('/') + 1); }

    // Whether its partition `number` is there: the kernel reads the table at
    // once, and one without the parser for the scheme (as some VMs' are) is
    // told the partitions by partx.
    bool has_partition(unsigned number) const
    {
        const std::string entry = "/sys/block/" + name() + "/" + name() + "p" + std::to_string(number);
        for (int i = 0; i < 20 && ::access(entry.c_str(), F_OK) != 0; ++i)
            ::usleep(100 * 1000);
        if (::access(entry.c_str(), F_OK) != 0)
            command_output("partx --add " + node_ + " 2>/dev/null");
        return ::access(entry.c_str(), F_OK) == 0;
    }

private:
    std::string image_;
    std::string node_;
};

// `command` for command_output(), run where /sys/block shows the devices in
// `names` alone.
inline std::string in_device_view(const std::vector<std::string> &names, const std::string &command)
{
    std::string view = "'" ZU_DEVICE_VIEW "'";
    for (const std::string &name : names)
        view += " '" + name + "'";
    return view + " -- " + command;
}

// Up to `limit` of the machine's disks whose nodes the caller may not open
// (device_view --closed): none for root.
inline std::vector<std::string> closed_machine_disks(unsigned limit)
{
    std::vector<std::string> names;
    auto out = command_output("'" ZU_DEVICE_VIEW "' --closed " + std::to_string(limit));
    for (std::size_t at = 0, end; out && (end = out->find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(out->substr(at, end - at));
    return names;
}

} // namespace zu::test
