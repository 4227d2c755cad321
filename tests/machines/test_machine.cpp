// SPDX-License-Identifier: MIT
#include "test_machine.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "enum_names.h"
#include "fixture_mount_table.h"
#include "zu/fs/devnum.h"
#include "zu/text.h"
#include "zudiskinfo/disk_list.h"
#include "zudiskinfo/natural_order.h"

namespace zu::test {

namespace {

// "E:ID_MODEL=X" lines hold the properties; "S:disk/by-id/X" lines the
// links below /dev, which libudev gives as DEVLINKS, blank-separated; G:/Q:
// (tags), I: (time initialised), L:, W: and V: are of no concern to a record.
zu::disksources::Properties parse_udev_entry(std::string_view text, const std::string &file)
{
    zu::disksources::Properties properties;
    std::string links;
    while (!text.empty()) {
        const std::string_view line = zu::text::take_line(text);
        // The size is tested first so that line[1] exists. An empty line is refused too, not
        // skipped.
        if (line.size() < 2 || line[1] != ':')
            throw std::runtime_error(file + ": not a udev database line: " + std::string(line));
        // Links gather over all S lines: "S:disk/by-id/X" adds "/dev/disk/by-id/X", and each later
        // one is set off by a blank.
        if (line[0] == 'S')
            links += (links.empty() ? "/dev/" : " /dev/") + std::string(line.substr(2));
        if (line[0] != 'E')
            continue;
        std::string_view property = line.substr(2);
        // Splits at the first equals sign, so a value may itself contain one, and "ID_MODEL=" is a
        // key with an empty value. "E:=X" and "E:X" are both refused.
        std::size_t equals = property.find('=');
        if (equals == 0 || equals == std::string_view::npos)
            throw std::runtime_error(file + ": property without a key: " + std::string(line));
        properties.emplace(std::string(property.substr(0, equals)), std::string(property.substr(equals + 1)));
    }
    // Added after the loop, once the links are complete. An entry without S lines gets no such
    // property at all, not an empty one.
    if (!links.empty())
        properties.emplace(zu::disksources::udev_key::devlinks, std::move(links));
    return properties;
}

// Sorts by the library's own key, so disks and partitions follow the same order here as the
// library's natural order.
bool natural_less(const std::string &a, const std::string &b)
{
    return zu::zudiskinfo::natural_key(a) < zu::zudiskinfo::natural_key(b);
}

// Keeps an absent string apart from an empty one: "vendor=(null)" against "vendor=".
std::string text_of(const std::optional<std::string> &value)
{
    return value ? *value : "(null)";
}

// The partitions of a disk: its sysfs directory's entries that hold a
// `partition` attribute.
std::vector<std::string> partitions_of(const zu::fs::Dir &root, const std::string &disk)
{
    // A disk whose directory cannot be listed counts as having no partitions; nothing is thrown.
    std::vector<std::string> partitions;
    const std::string dir = "sys/class/block/" + disk;
    if (auto entries = root.list(dir))
        for (std::string_view entry : *entries)
            if (root.exists(dir + "/" + std::string(entry) + "/partition"))
                partitions.emplace_back(entry);
    std::sort(partitions.begin(), partitions.end(), natural_less);
    return partitions;
}

// The entries of a directory, without hidden ones, sorted.
std::vector<std::string> entries(const std::string &dir)
{
    // A directory that cannot be opened gives an empty list, not an error, so callers have to
    // check what they got. The sort is needed because readdir() promises no order.
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The size is compared first: the subtraction is unsigned and would wrap for a string shorter than
// the suffix.
bool ends_with(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// Only whether `expected` opens is tested, so an empty one still makes its directory a machine.
std::vector<std::string> machine_names(const std::string &machines_dir)
{
    std::vector<std::string> names;
    for (const auto &name : entries(machines_dir))
        if (std::ifstream(machines_dir + "/" + name + "/expected"))
            names.push_back(name);
    return names;
}

// Works on its own copy. Machine names have to differ in more than punctuation, since "a-b" and
// "a_b" both become "a_b" and GoogleTest wants parameter names unique. The cast is there because
// isalnum() is undefined for negative values.
std::string test_name(std::string machine)
{
    for (char &c : machine)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return machine;
}

// Gives bare file names, to be joined to `dir` by the caller. None or several is no error here;
// the tests assert that there is exactly one.
std::vector<std::string> captures_in(const std::string &dir)
{
    std::vector<std::string> captures;
    for (const auto &name : entries(dir))
        if (ends_with(name, ".tar.gz"))
            captures.push_back(name);
    return captures;
}

// A capture without run/udev/data or without a readable hwdb file yields a database with that half
// empty. A block device's entry that is listed but cannot be read throws instead, as its disk
// would otherwise lose its properties silently.
FixtureUdevDatabase captured_databases(const zu::fs::Dir &root)
{
    FixtureUdevDatabase source;
    if (auto entries = root.list("run/udev/data")) {
        for (std::string_view name : *entries) {
            const std::string entry(name);
            if (entry.size() < 2 || entry[0] != 'b')
                continue; // character devices and the rest
            // Drops the leading letter, so "b8:0" is parsed as "8:0".
            auto devnum = zu::fs::parse_devnum(std::string_view(entry).substr(1));
            if (!devnum)
                throw std::runtime_error("run/udev/data/" + entry + ": not named bM:m");
            auto text = root.read_file("run/udev/data/" + entry, 1 << 20);
            if (!text.ok())
                throw std::runtime_error("run/udev/data/" + entry + ": unreadable");
            source.add(*devnum, parse_udev_entry(*text, entry));
        }
    }
    auto hwdb = root.read_file("zu-capture/hwdb", 1 << 20);
    if (hwdb.ok()) {
        std::string_view text = *hwdb;
        while (!text.empty()) {
            const std::string_view line = zu::text::take_line(text);
            std::size_t tab = line.find('\t');
            // The search starts at the tab, so an equals sign inside the modalias is not taken for
            // the separator. Without a tab, equals becomes npos as well, and the check below
            // covers both cases.
            std::size_t equals = tab == std::string_view::npos ? tab : line.find('=', tab);
            // Refuses an empty modalias (tab == 0) and an empty key (equals right after the tab);
            // an empty value passes. In "usb:v1<TAB>ID_MODEL=X" the tab is at 6 and the equals
            // sign at 15, so the key is the 15 - 6 - 1 = 8 characters from 7.
            if (tab == 0 || equals == std::string_view::npos || equals == tab + 1)
                throw std::runtime_error("zu-capture/hwdb: not modalias<TAB>KEY=VALUE: " + std::string(line));
            // The modalias is matched whole: a pattern with no wildcard.
            source.add_hwdb(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1, equals - tab - 1)),
                            std::string(line.substr(equals + 1)));
        }
    }
    return source;
}

std::unique_ptr<zu::disksources::MountTable> captured_mount_table(const zu::fs::Dir &root)
{
    constexpr const char *table = "proc/thread-self/mountinfo";
    auto found = root.stat(table);
    // Something other than a regular file at the path, such as a directory, is refused like a
    // missing table.
    if (!found || !S_ISREG(found->st_mode))
        throw std::runtime_error(std::string("the capture holds no ") + table + " (a capture of an older " +
                                 "drivecapture holds proc/self/mountinfo: move it there)");
    return make_library_mount_table(root);
}

// The result is compared as whole text with the expected files, so a change to the order, a label
// or a number's form here means changing every one of them.
std::string format_record(const zu::zudiskinfo::DiskRecord &r)
{
    char size[64];
    // Six decimals: 512.5 is written as 512.500000.
    std::snprintf(size, sizeof size, "%f", static_cast<double>(r.total_size_MiB));
    std::string out = "[" + r.name + "]\n";
    out += "name=" + r.name + "\n";
    out += "vendor=" + text_of(r.vendor) + "\n";
    out += "model=" + text_of(r.model) + "\n";
    out += "serial=" + text_of(r.serial) + "\n";
    out += std::string("disk_type=") + disk_type_name(r.disk_type) + "\n";
    out += std::string("inter_type=") + inter_type_name(r.inter_type) + "\n";
    out += "rpm=" + std::to_string(r.rpm) + "\n";
    out += "sectors_num=" + std::to_string(r.sectors_num) + "\n";
    out += "sector_size=" + std::to_string(r.sector_size) + "\n";
    out += std::string("total_size_MiB=") + size + "\n";
    out += "partition_nums=" + std::to_string(r.partition_nums) + "\n";
    out += "uuid=" + text_of(r.uuid) + "\n";
    out += "mounted=" + std::to_string(r.mounted ? 1 : 0) + "\n";
    out += "mount_path=" + text_of(r.mount_path) + "\n";
    out += std::string("format=") + format_name(r.format) + "\n";
    out += std::string("part_type=") + part_type_name(r.part_type) + "\n";
    return out;
}

// Throws so that a failed listing cannot pass for a machine without disks; an empty list is
// returned as it is.
std::vector<std::string> listed_disks(const zu::fs::Dir &root)
{
    auto disks = zu::zudiskinfo::list_disks(root);
    if (!disks)
        throw std::runtime_error("sys/block cannot be listed");
    return *disks;
}

std::vector<std::string> record_names(const zu::fs::Dir &root)
{
    std::vector<std::string> disks = listed_disks(root);
    // The stacked devices too (dm, md: their slaves/ lists members): left
    // out of the list, described by name.
    if (auto entries = root.list("sys/block"))
        for (std::string_view entry : *entries)
            if (auto slaves = root.list("sys/block/" + std::string(entry) + "/slaves"); slaves && !slaves->empty())
                disks.emplace_back(entry);
    // Sorted before partitions are added, so that each disk's partitions, sorted on their own,
    // directly follow it. Names are not checked for duplicates: a stacked device appears once
    // because the disk list leaves it out.
    std::sort(disks.begin(), disks.end(), natural_less);
    std::vector<std::string> names;
    for (const auto &disk : disks) {
        names.push_back(disk);
        for (const auto &partition : partitions_of(root, disk))
            names.push_back(partition);
    }
    return names;
}

std::string machine_records(const zu::fs::Dir &root, const zu::zudiskinfo::FactSources &sources)
{
    std::string out = "list=";
    // 5 is the length of "list=": a longer text already holds a name, so the next one needs a
    // blank before it, as in "list=sda sdb".
    for (const auto &disk : listed_disks(root))
        out += (out.size() > 5 ? " " : "") + disk;
    out += "\n";
    for (const auto &name : record_names(root)) {
        out += "\n";
        if (auto record = zu::zudiskinfo::make_record(root, name, sources))
            out += format_record(*record);
        else
            out += "[" + name + "]\nno record\n";
    }
    return out;
}

// The order matters: the tree must be filled before its root is opened, and both readers work
// through that root. The mount table borrows root_, which is why mounts_ is declared after it and
// so destroyed before it.
UnpackedMachine::UnpackedMachine(const std::string &tarball)
{
    const std::string unpack = "tar -xzf '" + tarball + "' -C '" + tree_.root() + "'";
    // Any status but 0 counts, whether tar failed or the shell could not be run.
    if (std::system(unpack.c_str()) != 0)
        throw std::runtime_error("cannot unpack " + tarball);
    root_ = zu::fs::Dir::open(tree_.root());
    if (!root_)
        throw std::runtime_error("cannot open " + tree_.root());
    udev_ = captured_databases(*root_);
    mounts_ = captured_mount_table(*root_);
}

} // namespace zu::test
