// SPDX-License-Identifier: MIT
#include "zu/disksources/mount_table.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "zu/fs/buffer.h"
#include "zu/fs/devnum.h"
#include "zu/fs/strict_number.h"
#include "zu/text.h"

namespace zu::disksources {
namespace {

// The kernel writes space, tab, newline and backslash in paths as \NNN octal.
std::string unescape_octal(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits, at most \377: one byte.
        if (field[i] == '\\' && field.size() - i > 3 && field[i + 1] >= '0' && field[i + 1] <= '3' && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// Fields are separated by single spaces; paths never hold a raw one. Walks
// the line without keeping the fields it does not need.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view line) : rest_(line) {}

    std::optional<std::string_view> next()
    {
        if (done_)
            return std::nullopt;
        std::size_t space = rest_.find(' ');
        std::string_view field = rest_.substr(0, space);
        if (space == std::string_view::npos)
            done_ = true;
        else
            rest_.remove_prefix(space + 1);
        return field;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// Whether a spanning file system's name followed by a blank (the type
// field's end) is anywhere in `text`.
bool names_spanning_file_system(std::string_view text) noexcept
{
    for (std::string_view name : spanning_file_systems)
        for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1))
            if (at + name.size() < text.size() && text[at + name.size()] == ' ')
                return true;
    return false;
}

// Whether the file system of a mountinfo line spans devices, by the type
// after the line's one " - ": paths and optional fields hold no raw blank.
bool line_spans_devices(std::string_view line) noexcept
{
    const std::size_t separator = line.find(" - ");
    if (separator == std::string_view::npos)
        return false;
    const std::string_view type = line.substr(separator + 3);
    return spans_devices(type.substr(0, type.find(' ')));
}

// The fields of a line, undecoded.
struct RawLine {
    dev_t devnum = 0;
    std::string_view root, mount_point, type, source;
};

// The fields of a line that keeps the format: six fixed fields, any number
// of optional ones, "-", then three more; nullopt for one that breaks it, or
// once `wanted` turns its device number down (before the rest is looked at).
template <typename Wanted>
std::optional<RawLine> split_line(std::string_view line, Wanted &&wanted)
{
    FieldCursor cursor(line);
    std::string_view fixed[6];
    std::optional<dev_t> devnum;
    for (std::size_t i = 0; i < 6; ++i) {
        auto next = cursor.next();
        if (!next)
            return std::nullopt;
        fixed[i] = *next;
        if (i == 2) {
            devnum = zu::fs::parse_devnum(fixed[2]);
            if (!wanted(devnum))
                return std::nullopt;
        }
    }
    for (;;) {
        auto optional_field = cursor.next();
        if (!optional_field)
            return std::nullopt;
        if (*optional_field == "-")
            break;
    }
    std::string_view after[3]; // type, source, super options
    for (auto &field : after) {
        auto next = cursor.next();
        if (!next)
            return std::nullopt;
        field = *next;
    }
    if (!zu::fs::parse_u32(fixed[0]) || !zu::fs::parse_u32(fixed[1]))
        return std::nullopt;
    if (!devnum || fixed[3].empty() || fixed[4].empty())
        return std::nullopt;
    return RawLine{*devnum, fixed[3], fixed[4], after[0], after[1]};
}

// `spanning`: the table holds a file system that spans devices, whose lines
// are kept whatever their number.
std::optional<MountEntry> parse_line(std::string_view line, std::optional<dev_t> only, bool spanning)
{
    // Another device's line is not looked at further, unless its file system
    // may hold the device under a number of its own.
    auto raw = split_line(line, [&](std::optional<dev_t> devnum) {
        return !only || devnum == only || (spanning && line_spans_devices(line));
    });
    if (!raw)
        return std::nullopt;
    return MountEntry{raw->devnum, unescape_octal(raw->root), unescape_octal(raw->mount_point), unescape_octal(raw->type),
                      unescape_octal(raw->source)};
}

} // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text, std::optional<dev_t> only)
{
    std::vector<MountEntry> mounts;
    // One look over the whole table spares the lines of other devices a
    // second look on the many machines without such a file system. The
    // names are looked for from their rare first letter; a path that merely
    // ends in one costs that second look, nothing else.
    const bool spanning = only && names_spanning_file_system(text);
    while (!text.empty()) {
        std::string_view line = zu::text::take_line(text);
        if (auto entry = parse_line(line, only, spanning))
            mounts.push_back(std::move(*entry));
    }
    return mounts;
}

std::vector<MountLine> index_mountinfo(std::string_view text)
{
    std::vector<MountLine> lines;
    // Kernel lines are rarely shorter: one growth at most, most often none.
    lines.reserve(text.size() / 96 + 1);
    const char *const start = text.data();
    while (!text.empty()) {
        const std::string_view line = zu::text::take_line(text);
        // Mount id, parent id, major:minor, root, then the rest.
        std::size_t blank[4];
        std::size_t at = 0;
        bool fields = true;
        for (std::size_t &end : blank) {
            end = line.find(' ', at);
            if (end == std::string_view::npos) {
                fields = false;
                break;
            }
            at = end + 1;
        }
        if (!fields)
            continue;
        const std::optional<dev_t> devnum = zu::fs::parse_devnum(line.substr(blank[1] + 1, blank[2] - blank[1] - 1));
        // Paths and optional fields hold no raw blank: the first " - " after
        // the root ends the optional fields.
        const std::size_t separator = line.find(" - ", blank[3]);
        if (!devnum || separator == std::string_view::npos)
            continue;
        const std::size_t type_at = separator + 3;
        const std::string_view type = line.substr(type_at, line.find(' ', type_at) - type_at);
        MountLine entry;
        entry.begin = static_cast<std::size_t>(line.data() - start);
        entry.size = line.size();
        entry.devnum = *devnum;
        entry.whole = mounts_whole_file_system(line.substr(blank[2] + 1, blank[3] - blank[2] - 1));
        entry.spans = spans_devices(type);
        lines.push_back(entry);
    }
    return lines;
}

std::string_view type_and_source(std::string_view line) noexcept
{
    const std::size_t separator = line.find(" - ");
    if (separator == std::string_view::npos)
        return {};
    const std::string_view after = line.substr(separator + 3);
    const std::size_t type_end = after.find(' ');
    if (type_end == std::string_view::npos)
        return after;
    return after.substr(0, after.find(' ', type_end + 1));
}

namespace {

class KernelChangeNotice final : public ChangeNotice {
public:
    TableNotice since_last(int fd) const override
    {
        struct pollfd watch {
            fd, POLLPRI, 0
        };
        int ready;
        do
            ready = ::poll(&watch, 1, 0);
        while (ready < 0 && errno == EINTR);
        // POLLNVAL: no such descriptor, which says nothing of the table.
        if (ready < 0 || (watch.revents & POLLNVAL) != 0)
            return TableNotice::cannot_tell;
        return (watch.revents & (POLLPRI | POLLERR)) != 0 ? TableNotice::changed : TableNotice::unchanged;
    }
};

} // namespace

const ChangeNotice &kernel_change_notice() noexcept
{
    // Never destroyed: a thread may still be in a call when the process
    // exits and the run-time destroys what it made, and the notice holds
    // nothing to free.
    alignas(KernelChangeNotice) static unsigned char storage[sizeof(KernelChangeNotice)];
    static const ChangeNotice *const notice = new (storage) KernelChangeNotice();
    return *notice;
}

namespace {

// The file behind `fd` from its start to its end, read into a buffer that
// doubles as it fills. The kernel hands a mount table over a page or so a
// read whatever is asked; a large buffer still takes a regular file in one.
zu::fs::Result<zu::fs::ReadText> read_from_start(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return zu::fs::Error{errno};
    std::size_t size = 64 * 1024;
    zu::fs::Buffer buffer(zu::fs::allocate_buffer(size));
    if (!buffer)
        return zu::fs::Error{ENOMEM};
    std::size_t have = 0;
    for (;;) {
        if (have == size) {
            // realloc(3) moves a large block by remapping its pages, not by
            // copying them.
            char *larger = size <= SIZE_MAX / 2 ? static_cast<char *>(std::realloc(buffer.get(), size * 2)) : nullptr;
            if (!larger)
                return zu::fs::Error{ENOMEM};
            static_cast<void>(buffer.release());
            buffer.reset(larger);
            size *= 2;
        }
        ssize_t n = ::read(fd, buffer.get() + have, size - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return zu::fs::Error{errno};
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return zu::fs::ReadText(buffer.release(), have, false);
}

} // namespace

zu::fs::Result<zu::fs::ReadText> read_mountinfo_text(int fd, const ChangeNotice &notice, int attempts)
{
    // The last reading the notice could not tell of, for the next to match.
    std::optional<zu::fs::ReadText> unproven;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        zu::fs::Result<zu::fs::ReadText> reading = read_from_start(fd);
        if (!reading)
            return reading;
        switch (notice.since_last(fd)) {
        case TableNotice::unchanged:
            return reading;
        case TableNotice::changed:
            unproven.reset();
            break;
        case TableNotice::cannot_tell:
            if (unproven && unproven->view() == reading->view())
                return reading;
            unproven = std::move(*reading);
            break;
        }
    }
    return zu::fs::Error{zu::fs::kept_changing};
}

bool spans_devices(std::string_view fs_type) noexcept
{
    for (std::string_view name : spanning_file_systems)
        if (fs_type == name)
            return true;
    return false;
}

} // namespace zu::disksources
