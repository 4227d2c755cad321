// SPDX-License-Identifier: MIT
#include "zudiskinfo/natural_order.h"

namespace zu::zudiskinfo {

namespace {

bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Each run of a name becomes a tagged token; a number's tag is below a word's
// (a number comes before a word at the same place), and a name whose runs are
// all those of a longer one, its key a prefix of the other, sorts first.
constexpr char number_run = '\x01';
constexpr char word_run = '\x02';

// Lengths as two bytes, most significant first, so they compare as numbers.
void put_length(std::string &key, std::size_t length)
{
    key += static_cast<char>((length >> 8) & 0xff);
    key += static_cast<char>(length & 0xff);
}

} // namespace

std::string natural_key(std::string_view name)
{
    std::string key;
    while (!name.empty()) {
        const bool digits = is_digit(name.front());
        std::size_t n = 1;
        while (n < name.size() && is_digit(name[n]) == digits)
            ++n;
        const std::string_view run = name.substr(0, n);
        name.remove_prefix(n);
        if (digits) {
            // By value (digits without leading zeros, shorter first), then
            // fewer leading zeros first, so the order stays total.
            std::string_view value = run;
            while (value.size() > 1 && value.front() == '0')
                value.remove_prefix(1);
            key += number_run;
            put_length(key, value.size());
            key += value;
            put_length(key, run.size());
        } else {
            // By the first two letters (one letter before two that start
            // alike), then by length, then alphabetically.
            key += word_run;
            key += run[0];
            key += run.size() > 1 ? run[1] : '\0';
            put_length(key, run.size());
            key += run;
        }
    }
    return key;
}

} // namespace zu::zudiskinfo
