#pragma once

// The size of a thumbnail: the rule that fits a picture into the thumbnail square. It is computed
// in double and rounded once per side, so that every path that needs it (the plain pipeline and
// the JPEG decoder's fused path) gets the same size from the same numbers.

#include <cstdint>

namespace mosaiko {

struct Size {
    std::uint32_t width;   // in pixels
    std::uint32_t height;  // in pixels
    bool operator==(const Size&) const = default;
};

// The size a w × h picture takes inside a bound × bound square: scaled by the smaller of the two
// ratios (in double), each side rounded half away from zero and at least 1. Pictures smaller
// than the square grow until their limiting side reaches it.
Size fit_into_square(std::uint32_t w, std::uint32_t h, std::uint32_t bound);

}  // namespace mosaiko
