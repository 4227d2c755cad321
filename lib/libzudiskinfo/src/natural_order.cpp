#include "zu/diskinfo/natural_order.h"

#include <cctype>

namespace zu::diskinfo {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The next run of digits or of non-digits at the front of `s`, removed from it.
std::string_view take_run(std::string_view &s) noexcept
{
    bool digits = is_digit(s.front());
    std::size_t n = 1;
    while (n < s.size() && is_digit(s[n]) == digits)
        ++n;
    std::string_view run = s.substr(0, n);
    s.remove_prefix(n);
    return run;
}

int compare_numbers(std::string_view a, std::string_view b) noexcept
{
    std::string_view sa = a, sb = b;
    while (sa.size() > 1 && sa.front() == '0')
        sa.remove_prefix(1);
    while (sb.size() > 1 && sb.front() == '0')
        sb.remove_prefix(1);
    if (sa.size() != sb.size())
        return sa.size() < sb.size() ? -1 : 1;
    if (int c = sa.compare(sb))
        return c;
    // Equal values: fewer leading zeros first, so the order stays total.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compare_words(std::string_view a, std::string_view b) noexcept
{
    // The key is (first two letters, length, letters), so each family is one
    // block and counts a, b, ..., z, aa, ab inside it.
    if (int c = a.substr(0, 2).compare(b.substr(0, 2)))
        return c;
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

bool natural_less(std::string_view a, std::string_view b) noexcept
{
    std::string_view ra = a, rb = b;
    while (!ra.empty() && !rb.empty()) {
        bool da = is_digit(ra.front()), db = is_digit(rb.front());
        if (da != db)
            return da; // a number before a word at the same place
        std::string_view wa = take_run(ra), wb = take_run(rb);
        int c = da ? compare_numbers(wa, wb) : compare_words(wa, wb);
        if (c != 0)
            return c < 0;
    }
    if (ra.empty() != rb.empty())
        return ra.empty();
    return a < b;
}

} // namespace zu::diskinfo
