#pragma once

#include <cstdint>

namespace mosaiko {

struct Size {
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(const Size&) const = default;
};

// The size a w × h picture takes inside a bound × bound square: scaled by the smaller of the two
// ratios (in double), each side rounded half away from zero and at least 1. Pictures smaller
// than the square grow until their limiting side reaches it.
Size fit_into_square(std::uint32_t w, std::uint32_t h, std::uint32_t bound);

}  // namespace mosaiko
