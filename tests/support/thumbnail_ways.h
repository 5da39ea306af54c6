#pragma once

// The two ways a thumbnail's pixels may be made, for the tests that hold them to one another: the
// picture decoded whole and upright, then fitted; and the thumbnail step's way, fitted while it is
// read where the reader can, with one worker's buffers kept from picture to picture.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/resampling/fit.h"
#include "imaging/scratch.h"

namespace mosaiko::test {

struct Thumbnail {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::rgb8;
    std::vector<std::uint8_t> samples;
    bool operator==(const Thumbnail&) const = default;
};
void PrintTo(const Thumbnail& thumbnail, std::ostream* out);

Thumbnail copy_of(const Image& image);

// A decoded picture fitted into the bound afterwards (resampled in `resized` unless at its size).
Thumbnail fitted_afterwards(const Image& decoded, std::uint32_t bound, Image& resized);

// Decoded whole and upright, then fitted; `upright` receives the picture's size.
Thumbnail whole_thumbnail(const std::string& path, std::uint32_t bound, Size* upright = nullptr);

// The thumbnail step's way; `fitted_as_read` says whether the last picture came out fitted as it
// was read.
struct StepDecoder {
    Scratch scratch;
    bool fitted_as_read = false;
    Thumbnail operator()(const std::string& path, std::uint32_t bound);
};

}  // namespace mosaiko::test
