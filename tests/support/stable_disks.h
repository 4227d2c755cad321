// SPDX-License-Identifier: MIT
#pragma once

// Other programs may attach and detach devices while a test compares two
// views of the live machine. The disks worth comparing are those that were
// there, the same, before and after both views were taken: their records
// must agree; a disk that came, went or changed in between proves nothing
// either way.
//
// "The same" is the disk's diskseq, which the kernel raises whenever other
// media is attached (a loop device set up or detached, a disk changed), and
// what changes without raising it: the size, the partitions (partx), their
// udev database entries and their mounts.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace zu::test {

inline std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each disk's state, by name.
inline std::map<std::string, std::string> disk_states()
{
    // Mounted device numbers, the third field of each mountinfo line.
    std::multiset<std::string> mounted;
    std::istringstream mounts(file_text("/proc/self/mountinfo"));
    for (std::string id, parent, dev, rest; mounts >> id >> parent >> dev && std::getline(mounts, rest);)
        mounted.insert(dev);

    std::map<std::string, std::string> states;
    std::error_code error;
    for (const auto &disk : std::filesystem::directory_iterator("/sys/block", error)) {
        const std::string dir = disk.path().string();
        std::string state = file_text(dir + "/diskseq") + file_text(dir + "/size");
        std::set<std::string> devices{dir};
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(disk.path(), ignored))
            if (::access((entry.path().string() + "/partition").c_str(), F_OK) == 0)
                devices.insert(entry.path().string());
        for (const std::string &device : devices) {
            std::string dev = file_text(device + "/dev");
            if (!dev.empty() && dev.back() == '\n')
                dev.pop_back();
            state += "\n" + device.substr(device.rfind('/') + 1) + " " + dev + " " + file_text(device + "/size") +
                     file_text("/run/udev/data/b" + dev) + std::to_string(mounted.count(dev));
        }
        states[disk.path().filename().string()] = state;
    }
    return states;
}

class StableDisks {
public:
    StableDisks() : before_(disk_states()) {}

    // The disks the same now as when this was made; call once both views
    // are taken.
    std::set<std::string> names() const
    {
        std::set<std::string> stable;
        const auto after = disk_states();
        for (const auto &[name, state] : before_) {
            auto found = after.find(name);
            if (found != after.end() && found->second == state)
                stable.insert(name);
        }
        return stable;
    }

private:
    std::map<std::string, std::string> before_;
};

} // namespace zu::test
