/*
 * Computes a thumbnail's dimensions from one ratio shared by both sides.
 */
#include "imaging/resampling/fit.h"

#include <algorithm>
#include <cmath>

namespace mosaiko {

Size fit_into_square(std::uint32_t w, std::uint32_t h, std::uint32_t bound) {
    const double r = std::min(double(bound) / double(w), double(bound) / double(h));
    const auto side = [r](std::uint32_t length) {
        // With 1000 × 2 and bound 100, r is 0.1: height 0.2 rounds to 0, then becomes 1.
        return static_cast<std::uint32_t>(std::max(1.0, std::round(double(length) * r)));
    };
    return {side(w), side(h)};
}

}  // namespace mosaiko
