// SPDX-License-Identifier: MIT
#include "os_release.h"

#include <cerrno>
#include <optional>

#include "zu/text.h"

namespace zu::sysinfo {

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

// The value of an assignment from the text after its '='; nullopt when the
// text after a closing quote makes the line malformed.
std::optional<std::string> parse_value(std::string_view raw)
{
    raw = trim_front(raw);
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\''))
        return std::string(zu::text::trim(raw, blanks));

    const char quote = raw.front();
    std::string value;
    std::size_t i = 1;
    for (; i < raw.size() && raw[i] != quote; ++i) {
        // Inside double quotes a backslash escapes only what the shell lets
        // it escape there; before anything else it is an ordinary character.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                value += next;
                ++i;
                continue;
            }
        }
        value += raw[i];
    }
    if (i < raw.size()) {
        std::string_view rest = trim_front(raw.substr(i + 1));
        if (!rest.empty() && rest.front() != '#')
            return std::nullopt;
    }
    return value;
}

} // namespace

OsRelease parse_os_release(std::string_view text)
{
    OsRelease result;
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
        if (eq == std::string_view::npos || !is_key(line.substr(0, eq)))
            continue;
        std::optional<std::string> value = parse_value(line.substr(eq + 1));
        if (!value)
            continue;

        const std::string_view key = line.substr(0, eq);
        if (value->empty()) {
            if (auto it = result.find(key); it != result.end())
                result.erase(it);
        } else if (zu::text::is_printable_text(*value)) {
            result.insert_or_assign(std::string(key), std::move(*value));
        }
    }
    return result;
}

zu::fs::Result<OsRelease> read_os_release(const zu::fs::Dir &root)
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

} // namespace zu::sysinfo
