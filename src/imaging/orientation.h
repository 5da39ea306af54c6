#pragma once

#include <cstdint>
#include <span>

#include "imaging/image.h"

namespace mosaiko {

// The Orientation tag (1 to 8) of an EXIF block, which starts with the TIFF header ("II*\0" or
// "MM\0*"); a leading "Exif\0\0" is skipped. 1 when the block holds no valid orientation.
int exif_orientation(std::span<const std::uint8_t> exif);

// Turns `image` by its `orientation` so that it stands as viewers show it, then sets orientation
// to 1. `scratch` receives the turned samples and is swapped in.
void apply_orientation(Image& image, SampleBuffer& scratch);

}  // namespace mosaiko
