#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace mosaiko::test {

// The channels of one pixel of a decoded picture, as ints so that failures print readably rather
// than as characters.
inline std::vector<int> pixel_at(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t channels = channels_of(image.layout);
    const std::uint8_t* p = image.row(y) + std::size_t(x) * channels;
    return std::vector<int>(p, p + channels);
}

}  // namespace mosaiko::test
