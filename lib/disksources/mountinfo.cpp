#include "zu/disk/mountinfo.h"

#include <algorithm>
#include <optional>

#include "zu/disk/devnum.h"
#include "zu/fs/strict_number.h"

namespace zu::disk {
namespace {

// The kernel writes space, tab, newline and backslash in paths as \NNN octal.
std::string unescape_octal(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits, at most \377: one byte.
        if (field[i] == '\\' && field.size() - i > 3 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<MountEntry> parse_line(std::string_view line)
{
    // Fields are separated by single spaces; paths never hold a raw one.
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    for (;;) {
        std::size_t space = line.find(' ', pos);
        fields.push_back(line.substr(pos, space == std::string_view::npos ? space : space - pos));
        if (space == std::string_view::npos)
            break;
        pos = space + 1;
    }
    // Six fixed fields, any number of optional ones, "-", then three more.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator >= fields.size() || fields.size() - separator - 1 < 3)
        return std::nullopt;
    if (!zu::fs::parse_u32(fields[0]) || !zu::fs::parse_u32(fields[1]))
        return std::nullopt;
    auto devnum = parse_devnum(fields[2]);
    if (!devnum || fields[3].empty() || fields[4].empty())
        return std::nullopt;
    return MountEntry{*devnum, unescape_octal(fields[3]), unescape_octal(fields[4])};
}

} // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text)
{
    std::vector<MountEntry> mounts;
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (auto entry = parse_line(line))
            mounts.push_back(std::move(*entry));
    }
    return mounts;
}

std::vector<MountEntry> read_mount_table(const zu::fs::Dir &root)
{
    // Most tables are a few KiB; grow the buffer only for the large ones
    // (containers), reading the file again, so a usual call allocates little.
    constexpr std::size_t first_cap = 64 * 1024;
    constexpr std::size_t max_cap = 16 * 1024 * 1024;
    zu::fs::ReadResult result;
    for (std::size_t cap = first_cap;; cap = std::min(cap * 8, max_cap)) {
        result = root.read_file("proc/self/mountinfo", cap);
        if (!result.ok())
            return {};
        if (!result.truncated || cap >= max_cap)
            break;
    }
    std::string_view text = result.text;
    if (result.truncated)
        text = text.substr(0, text.rfind('\n') + 1);
    return parse_mountinfo(text);
}

const MountEntry *find_mount(const std::vector<MountEntry> &mounts, dev_t devnum)
{
    const MountEntry *sub_tree = nullptr;
    for (const MountEntry &entry : mounts) {
        if (entry.devnum != devnum)
            continue;
        if (entry.root == "/")
            return &entry;
        if (!sub_tree)
            sub_tree = &entry;
    }
    return sub_tree;
}

} // namespace zu::disk
