#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace mosaiko {

// The Catmull-Rom cubic kernel: support 2, k(0) = 1, k(±1) = k(±2) = 0.
float catmull_rom(float x);

// The contributions to every target sample of one pass from `source_length` samples to
// `target_length` samples: target o reads source samples first[o] … first[o] + count[o] − 1 with
// the weights weights[offset[o] …], already divided by their sum.
struct PassWeights {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> offset;
    std::vector<float> weights;
};
PassWeights pass_weights(std::uint32_t source_length, std::uint32_t target_length);

// Resizes an 8-bit RGB or RGBA picture to width × height with the Catmull-Rom filter in two
// passes: every column to the new height into a four-channel float intermediate, then every row
// of that to the new width; the result is clamped to 0 … 255 and rounded half away from zero.
// `out` keeps the layout of `in`.
void resample(const Image& in, std::uint32_t width, std::uint32_t height, Image& out);

// The plain version of `resample`, one sample at a time; the fast one must match it bit for bit.
void resample_plain(const Image& in, std::uint32_t width, std::uint32_t height, Image& out);

}  // namespace mosaiko
