#pragma once

// The JPEG decoder's fused path: decoding and fitting at once. A photo's rows are resampled as
// libjpeg delivers them, while they are still in cache, and the full-size picture never exists,
// which spares writing and reading it again. It gives exactly the bits of the separate
// steps, but only where no turning would come between them, so other JPEGs take the plain path.

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/formats/byte_source.h"
#include "imaging/formats/formats.h"
#include "imaging/image.h"
#include "imaging/scratch.h"

namespace mosaiko {

// decode_jpeg for a picture that is to fit a bound × bound square. A JPEG with EXIF orientation
// 1 whose fitted size differs from its own (colour or grey, at most 32 million pixels) is
// resampled to that size while it is decoded, through scratch.stream into scratch.resized (the
// bits `resample` gives from the decoded picture), and the result is true; scratch.decoded then
// receives only the ICC profile and the date taken, and scratch.picture_width and picture_height
// the JPEG's own size. Anything else is decoded into scratch.decoded as decode_jpeg
// does and the result is false. Throws ImagingError with the decoder's reason.
bool decode_jpeg_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch);

// A JPEG's start of image and frame header, found by skipping the segments before it through
// `source`, read a segment's head at a time (EXIF with its preview, an ICC profile in pieces can
// run to megabytes); its first EXIF block (APP1, "Exif\0\0" and all) goes to `exif`, and the
// bytes of its ICC profile's chunks (APP2) to `profile_bytes`. Empty when no frame header comes
// before the first scan or the end.
std::vector<std::uint8_t> jpeg_frame_head(const ByteSource& source, std::vector<std::uint8_t>& exif,
                                          std::uint64_t& profile_bytes);

// What decoding_jpeg_fitted holds while it fits a JPEG into bound × bound as it decodes it (its
// ring of rows and its weights, a progressive frame's coefficients, libjpeg's rows), from the
// start of image and frame header in `frame_head` and the EXIF block `exif` (empty when none);
// nothing when that JPEG would be decoded whole instead.
std::optional<std::uint64_t> jpeg_fused_bytes(FileBytes frame_head, FileBytes exif, std::uint32_t bound);

}  // namespace mosaiko
