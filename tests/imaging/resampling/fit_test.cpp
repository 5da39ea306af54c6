/*
 * Compares fitted sizes with literal expected ones, for pictures larger than, equal to and smaller
 * than the square bound.
 */
#include <gtest/gtest.h>

#include "imaging/resampling/fit.h"

using namespace mosaiko;

struct FitCase {
    std::uint32_t w, h, bound;
    Size expected;
};

TEST(Fit, ScalesTheLimitingSideToTheBoundAndRoundsHalfAway) {
    // 5x1000 in 500 halves the width to 2.5, rounded to 3; 1x5000 gives 0.1, yet no side may drop
    // below 1.
    const FitCase cases[] = {
        {4000, 3000, 500, {500, 375}}, {300, 200, 500, {500, 333}}, {5, 1000, 500, {3, 500}},
        {1, 5000, 500, {1, 500}},      {500, 300, 500, {500, 300}}, {500, 500, 500, {500, 500}},
        {3000, 4000, 500, {375, 500}}, {1, 1, 4000, {4000, 4000}},  {7, 3, 1, {1, 1}},
        {40, 30, 500, {500, 375}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_into_square(c.w, c.h, c.bound), c.expected) << c.w << "x" << c.h << " in " << c.bound;
}
