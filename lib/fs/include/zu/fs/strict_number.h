// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zu::fs {

// The whole text must be a number in the given base: no blanks, no sign, no
// trailing characters, no overflow. from_chars already refuses a leading '+'
// and blanks; a '-' is refused here because the types are unsigned.
template <typename Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text, int base = 10)
{
    static_assert(std::is_unsigned_v<Unsigned>);
    if (text.empty() || text.front() == '-')
        return std::nullopt;
    Unsigned value{};
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

inline std::optional<uint64_t> parse_u64(std::string_view text, int base = 10)
{
    return parse_unsigned<uint64_t>(text, base);
}

inline std::optional<uint32_t> parse_u32(std::string_view text, int base = 10)
{
    return parse_unsigned<uint32_t>(text, base);
}

} // namespace zu::fs
