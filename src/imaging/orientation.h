#pragma once

// Upright pictures: the turning of samples that the EXIF Orientation tag asks for. Decoders
// record the orientation (read with the other EXIF facts, exif.h); the decode layer turns the
// picture once it is decoded, so that every later step sees it as viewers show it. A quarter turn
// is fastest through a copy, but a picture near the size limit cannot be held twice, so the
// largest are turned in place, more slowly.

#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/exif.h"
#include "imaging/image.h"

namespace mosaiko {

// The Orientation tag (1 to 8) of an EXIF block, which starts with the TIFF header ("II*\0" or
// "MM\0*"); a leading "Exif\0\0" is skipped. 1 when the block holds no valid orientation.
inline int exif_orientation(std::span<const std::uint8_t> exif) { return exif_facts(exif).orientation; }

// A step may hold about 1.2 × max_decoded_bytes: a picture and its turned copy fit in that up to
// here.
inline constexpr std::size_t largest_turned_copy = (max_decoded_bytes + max_decoded_bytes / 5) / 2;

// Turns `image` by its `orientation` so that it stands as viewers show it, then sets orientation
// to 1. Mirrored and upside-down pictures are turned in place. A quarter turn of a picture of up
// to `largest_copy` bytes writes a turned copy into `scratch`, which is swapped in; a larger one
// is turned in place, more slowly, with one extra bit a pixel.
void apply_orientation(Image& image, SampleBuffer& scratch, std::size_t largest_copy = largest_turned_copy);

}  // namespace mosaiko
