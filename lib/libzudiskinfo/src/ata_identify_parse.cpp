// SPDX-License-Identifier: MIT
#include "zudiskinfo/ata_identify_parse.h"

#include <array>

#include "zu/fs/strict_number.h"
#include "zudiskinfo/rotation_rate.h"

namespace zu::zudiskinfo {

namespace {

constexpr std::size_t identify_words = 256;

// ATA strings store two characters per word, the first in the high byte.
std::string ata_string(const std::array<uint16_t, identify_words> &id, std::size_t first, std::size_t last)
{
    std::string s;
    for (std::size_t i = first; i <= last; ++i) {
        s += static_cast<char>(id[i] >> 8);
        s += static_cast<char>(id[i] & 0xff);
    }
    if (std::size_t nul = s.find('\0'); nul != std::string::npos)
        s.resize(nul);
    return s;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

std::optional<AtaIdentify> parse_ata_identify(std::string_view text)
{
    std::array<uint16_t, identify_words> id{};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_blank(text[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && !is_blank(text[end]))
            ++end;
        std::string_view word = text.substr(pos, end - pos);
        auto value = word.size() <= 4 ? zu::fs::parse_unsigned<uint16_t>(word, 16) : std::nullopt;
        if (!value || count == identify_words)
            return std::nullopt;
        id[count++] = *value;
        pos = end;
    }
    if (count != identify_words)
        return std::nullopt;

    AtaIdentify result;
    result.serial = ata_string(id, 10, 19);
    result.model = ata_string(id, 27, 46);
    result.rotation_rate = rotation_rate_code(id[217]);
    // Words 76-79 describe SATA features only when word 76 is valid; a
    // parallel ATA drive leaves it 0 (or all ones).
    result.sata = id[76] != 0 && id[76] != 0xffff;
    result.hybrid = result.sata && id[78] != 0xffff && (id[78] & (1u << 9)) != 0;
    return result;
}

} // namespace zu::zudiskinfo
