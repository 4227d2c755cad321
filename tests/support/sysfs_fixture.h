// SPDX-License-Identifier: MIT
#pragma once

// Small sysfs trees for the library's tests: a block device is a directory
// under sys/devices with the attributes the kernel gives it, reached through
// the same symlinks as on a live machine (sys/block, sys/class/block,
// sys/dev/block).

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "command_output.h"
#include "fixture_tree.h"

namespace zu::test {

using Attributes = std::map<std::string, std::string>;

class SysfsFixture {
public:
    FixtureTree &tree() { return tree_; }
    const std::string &root() const { return tree_.root(); }
    std::string path(const std::string &rel) const { return tree_.path(rel); }

    // A whole disk `name` at sys/devices/<parent>/block/<name> (or, for a
    // parent ending in the name itself, as NVMe lays it out, right there).
    // `size` in 512-byte units; extra attributes relative to the disk dir.
    std::string disk(const std::string &parent, const std::string &name, unsigned maj, unsigned min, const std::string &size,
                     const Attributes &extra = {})
    {
        std::string dir = "sys/devices/" + parent + "/" + name;
        if (parent.size() < name.size() || parent.compare(parent.size() - name.size(), name.size(), name) != 0)
            dir = "sys/devices/" + parent + "/block/" + name;
        else
            dir = "sys/devices/" + parent;
        device(dir, name, maj, min, size);
        tree_.file(dir + "/queue/logical_block_size", "512\n");
        tree_.file(dir + "/queue/rotational", "1\n");
        tree_.file(dir + "/removable", "0\n");
        tree_.file(dir + "/hidden", "0\n");
        // A disk under .../block/ has a parent device, reached as `device`.
        if (dir.compare(dir.size() - name.size() - 7, 7, "/block/") == 0 && parent.compare(0, 7, "virtual") != 0)
            tree_.symlink(dir + "/device", "../..");
        for (const auto &[rel, text] : extra)
            tree_.file(dir + "/" + rel, text);
        tree_.symlink("sys/block/" + name, "../" + dir.substr(4));
        return dir;
    }

    // A partition `name` numbered `number` of the disk at `disk_dir`.
    std::string partition(const std::string &disk_dir, const std::string &name, unsigned maj, unsigned min, unsigned number,
                          const std::string &size)
    {
        std::string dir = disk_dir + "/" + name;
        device(dir, name, maj, min, size);
        tree_.file(dir + "/partition", std::to_string(number) + "\n");
        return dir;
    }

    // Attributes of any directory (a controller, a port, a USB device).
    void files(const std::string &dir, const Attributes &attributes)
    {
        for (const auto &[rel, text] : attributes)
            tree_.file(dir + "/" + rel, text);
    }

    void link(const std::string &rel, const std::string &target) { tree_.symlink(rel, target); }

private:
    void device(const std::string &dir, const std::string &name, unsigned maj, unsigned min, const std::string &size)
    {
        std::string number = std::to_string(maj) + ":" + std::to_string(min);
        tree_.file(dir + "/dev", number + "\n");
        tree_.file(dir + "/size", size);
        tree_.symlink("sys/class/block/" + name, "../../" + dir.substr(4));
        tree_.symlink("sys/dev/block/" + number, "../../" + dir.substr(4));
    }

    FixtureTree tree_;
};

// The text libata shows in ata_device/devN.M/id, as the tests' one writer
// of it (ata_identify.py, which generate.py uses too) writes it; each
// different one is asked for once a process.
inline std::string ata_identify_text(const std::string &model, const std::string &serial, unsigned rotation_rate,
                                     bool sata = true, bool hybrid = false)
{
    const auto quoted = [](const std::string &text) {
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    const std::string command = "python3 " + quoted(ZU_ATA_IDENTIFY_WRITER) + " " + quoted(model) + " " + quoted(serial) +
                                " " + std::to_string(rotation_rate) + (sata ? "" : " --pata") + (hybrid ? " --hybrid" : "");
    static std::map<std::string, std::string> written;
    auto known = written.find(command);
    if (known != written.end())
        return known->second;
    auto text = command_output(command);
    if (!text)
        throw std::runtime_error("cannot run " + command);
    return written.emplace(command, *text).first->second;
}

// A SCSI VPD page as the kernel caches it: 4-byte header, then the body.
inline std::string vpd_page(unsigned char code, const std::string &body)
{
    std::string page;
    page += '\0';
    page += static_cast<char>(code);
    page += static_cast<char>(body.size() >> 8);
    page += static_cast<char>(body.size() & 0xff);
    return page + body;
}

} // namespace zu::test
