// Natural name order: the order albums and undated pictures of one moment are shown in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gallery/albums/natural_order.h"

namespace mosaiko {
namespace {

// Sorts one mixed list of names with natural_less and compares the whole result, so each rule is
// checked in the presence of the others: digit runs by value, letters without case, and bytes as
// the last resort.
TEST(NaturalOrder, NumbersByValueLettersWithoutCaseAndTiesByBytes) {
    // The two long numbers exceed any 64-bit integer, so a comparison that parsed them into one
    // would overflow; plain byte order would put the 1 before the 9.
    std::vector<std::string> names = {"Day 10",
                                      "day 3",
                                      "Day 2",
                                      "img10.jpg",
                                      "IMG9.jpg",
                                      "a",
                                      "A",
                                      "x007",
                                      "x7",
                                      "x0",
                                      "",
                                      "b",
                                      "Day 2 (copy)",
                                      "99999999999999999999999",
                                      "100000000000000000000000"};
    // std::sort is not stable, so names that differ only in case or leading zeros need a definite
    // order: "A" goes before "a", and "x007" before "x7" because '0' is the smaller byte.
    std::sort(names.begin(), names.end(), natural_less);
    const std::vector<std::string> expected = {"",
                                               "99999999999999999999999",
                                               "100000000000000000000000",
                                               "A",
                                               "a",
                                               "b",
                                               "Day 2",
                                               "Day 2 (copy)",
                                               "day 3",
                                               "Day 10",
                                               "IMG9.jpg",
                                               "img10.jpg",
                                               "x0",
                                               "x007",
                                               "x7"};
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace mosaiko
