// SPDX-License-Identifier: MIT
#include "zusysinfo/os_release.h"

#include <cerrno>

#include "zu/text.h"

namespace zu::zusysinfo {

namespace {

constexpr std::string_view blanks = " \t";
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

std::string_view trim_front(std::string_view text) noexcept
{
    return zu::text::trim_front(text, blanks);
}

bool is_key(std::string_view key) noexcept
{
    const auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (key.empty() || !alpha(key.front()))
        return false;
    for (char c : key) {
        if (!alpha(c) && !digit(c))
            return false;
    }
    return true;
}

// Writes the value of an assignment, from the text after its '=', at `out`
// (never more than that text); its length, or npos when the text after a
// closing quote makes the line malformed.
std::size_t parse_value(std::string_view raw, char *out) noexcept
{
    raw = trim_front(raw);
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) {
        const std::string_view value = zu::text::trim(raw, blanks);
        value.copy(out, value.size());
        return value.size();
    }

    const char quote = raw.front();
    std::size_t length = 0;
    std::size_t i = 1;
    for (; i < raw.size() && raw[i] != quote; ++i) {
        // Inside double quotes a backslash escapes only what the shell lets
        // it escape there; before anything else it is an ordinary character.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                out[length++] = next;
                ++i;
                continue;
            }
        }
        out[length++] = raw[i];
    }
    if (i < raw.size()) {
        std::string_view rest = trim_front(raw.substr(i + 1));
        if (!rest.empty() && rest.front() != '#')
            return std::string_view::npos;
    }
    return length;
}

} // namespace

std::string_view OsRelease::value(std::string_view key) const noexcept
{
    std::string_view found;
    for (Entry entry = first(); entry.next; entry = following(entry)) {
        if (entry.key == key)
            found = entry.value;
    }
    return found;
}

zu::fs::Result<OsRelease> parse_os_release(std::string_view text) noexcept
{
    // Each assignment is kept as "KEY\0value\0", no longer than its line
    // ("KEY=" and the raw value, and a line feed but after the last).
    OsRelease result;
    result.data_.reset(zu::fs::allocate_buffer(text.size() + 1));
    if (!result.data_)
        return zu::fs::Error{ENOMEM};
    char *const data = result.data_.get();
    std::size_t &size = result.size_;

    if (zu::text::starts_with(text, utf8_bom))
        text.remove_prefix(utf8_bom.size());
    while (!text.empty()) {
        std::string_view line = zu::text::take_line(text);

        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_front(line);
        if (line.empty() || line.front() == '#')
            continue;

        const std::size_t eq = line.find('=');
        const std::string_view key = line.substr(0, eq);
        if (eq == std::string_view::npos || !is_key(key))
            continue;
        char *const value = data + size + key.size() + 1;
        const std::size_t length = parse_value(line.substr(eq + 1), value);
        if (length == std::string_view::npos)
            continue;
        // An empty value is kept too: it unsets the key.
        if (length != 0 && !zu::text::is_printable_text(std::string_view(value, length)))
            continue;
        key.copy(data + size, key.size());
        data[size + key.size()] = '\0';
        value[length] = '\0';
        size += key.size() + 1 + length + 1;
    }
    return result;
}

zu::fs::Result<OsRelease> read_os_release(const zu::fs::Dir &root) noexcept
{
    // The /usr/lib file stands in for the /etc one only when that is not
    // there or cannot be a file to read: a failed read says nothing of it.
    zu::fs::Result<zu::fs::ReadText> file = root.read_file("etc/os-release", os_release_cap);
    if (!file && !zu::fs::is_read_failure(file.error())) {
        file = root.read_file("usr/lib/os-release", os_release_cap);
        if (!file && zu::fs::is_absent(file.error()))
            return OsRelease{};
    }
    if (!file)
        return file.failure();
    // A file larger than the cap was not read whole: what its unread part
    // sets (NAME last, say) is unknown, as after any other failed read.
    if (file->truncated())
        return zu::fs::Error{EFBIG};
    return parse_os_release(file->view());
}

} // namespace zu::zusysinfo
