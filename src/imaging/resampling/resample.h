#pragma once

// Shrinking (or enlarging) a picture to its thumbnail size: the Catmull-Rom filter in two passes,
// with one reference written for clarity (resample_plain) and fast kernels that must give its bits
// exactly (resample_kernels.h), so that a thumbnail is the same on every processor. The price of
// bit-exactness is that the sums may not be reordered or fused: only independent samples run side
// by side. Rows are shared out among idle workers for a large picture.

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace mosaiko {

float catmull_rom(float x);  // the Catmull-Rom cubic kernel: support 2, k(0) = 1, k(±1) = k(±2) = 0

// The contributions to every target sample of one pass from `source_length` samples to
// `target_length` samples: target o reads source samples first[o] … first[o] + count[o] − 1 with
// the weights weights[offset[o] …], already divided by their sum.
struct PassWeights {
    std::vector<std::uint32_t> first;   // per target sample: its first source sample
    std::vector<std::uint32_t> count;   // per target sample: how many source samples it reads
    std::vector<std::uint32_t> offset;  // per target sample: where its weights start
    std::vector<float> weights;         // all target samples' weights, one after the other
};
// Each target sample reads the source samples within ±2 × max(1, shrink factor) of its centre.
PassWeights pass_weights(std::uint32_t source_length, std::uint32_t target_length);
// The most source samples one target sample of that pass reads (its reach rounded outwards, one
// more for the rounding of floats), known without computing the weights: target_length times
// it bounds the weights the pass holds.
std::uint32_t most_samples_read(std::uint32_t source_length, std::uint32_t target_length);

// Resizes an 8-bit RGB or RGBA picture to width × height with the Catmull-Rom filter in two
// passes: every column to the new height into a four-channel float intermediate, then every row
// of that to the new width; the result is clamped to 0 … 255 and rounded half away from zero.
// `out` keeps the layout of `in`. A picture with any alpha below 255 is weighted premultiplied
// (colour × alpha, divided by the alpha at the end: resample_premultiplied.h), so that the colour
// of transparent pixels does not bleed into visible ones; opaque pictures are weighted straight.
void resample(const Image& in, std::uint32_t width, std::uint32_t height, Image& out);

// The plain version of `resample`, one sample at a time; the fast one must match it bit for bit.
void resample_plain(const Image& in, std::uint32_t width, std::uint32_t height, Image& out);

}  // namespace mosaiko
