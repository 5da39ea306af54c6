#pragma once

// Names in the order people expect of them: "Day 2" before "Day 10", "img9" before "IMG10". Runs
// of digits compare by their value, everything else by its ASCII letters folded to one case; names
// that still compare equal ("a" and "A", "01" and "1") fall back to their bytes, so that the order
// is total and the same on every run.

#include <string_view>

namespace mosaiko {

// Whether `a` comes before `b` in natural name order.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace mosaiko
