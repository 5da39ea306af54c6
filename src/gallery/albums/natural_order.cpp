#include "gallery/albums/natural_order.h"

#include <cstddef>

namespace mosaiko {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The run of digits at `at`, without its leading zeros (which do not change its value).
std::string_view digit_run(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    std::string_view run = text.substr(start, at - start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

// -1, 0 or 1 as `a` comes before, with or after `b`, ignoring case and leading zeros.
int compare_folded(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Numbers of any length compare by value: the shorter run (without leading zeros) is
            // the smaller number, and runs of one length compare as text.
            const std::string_view x = digit_run(a, i), y = digit_run(b, j);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            continue;
        }
        const unsigned char x = static_cast<unsigned char>(folded(a[i])), y = static_cast<unsigned char>(folded(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
    if (const int c = compare_folded(a, b); c != 0) return c < 0;
    return a < b;
}

}  // namespace mosaiko
