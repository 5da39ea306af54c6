#pragma once

// Resampling a picture with transparency: its colour weighted by its alpha. Weighting straight
// colour lets the colour of transparent pixels, which nobody sees, bleed into the visible edge
// beside them (a transparent red next to opaque white gave pink); premultiplied, a pixel adds
// colour only as far as it is opaque. Each sum is of integers (colour × alpha, exact in a float)
// weighted as in the straight passes; at the end the colour is divided by the alpha. Pictures
// whose alpha is 255 throughout keep the straight passes and their thumbnails' bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/image.h"

namespace mosaiko {

// Whether `image` has a pixel whose alpha is below 255: only such pictures are resampled
// premultiplied.
bool has_transparency(const Image& image);

namespace resample_detail {

// Byte j of an RGBA row, premultiplied: a colour sample times its pixel's alpha (an integer up to
// 65025, exact in a float), the alpha itself as it is.
inline float premultiplied_sample(const std::uint8_t* row, std::size_t j) {
    const std::size_t alpha_at = j - j % 4 + 3;
    return float(j == alpha_at ? row[j] : unsigned(row[j]) * row[alpha_at]);
}

// One pixel of the premultiplied intermediate, as four sums (colour × alpha, and alpha), back to
// 8-bit straight RGBA: alpha clamped to 0 … 255 and rounded half away from zero; where it rounds
// to 0 the pixel is transparent black, elsewhere each colour sum divided by the alpha sum, clamped
// and rounded the same way. The plain resampler and the fast one share it, so that they agree bit
// for bit.
inline void unpremultiply_pixel(const float sums[4], std::uint8_t* out) {
    const auto to_byte = [](float v) { return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 255.0f))); };
    const std::uint8_t alpha = to_byte(sums[3]);
    for (int c = 0; c < 3; ++c) out[c] = alpha == 0 ? 0 : to_byte(sums[c] / sums[3]);
    out[3] = alpha;
}

}  // namespace resample_detail
}  // namespace mosaiko
