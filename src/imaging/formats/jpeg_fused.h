#pragma once

#include <cstdint>

#include "imaging/formats/formats.h"
#include "imaging/image.h"
#include "imaging/scratch.h"

namespace mosaiko {

// decode_jpeg for a picture that is to fit a bound × bound square. A JPEG with EXIF orientation
// 1 whose fitted size differs from its own (colour or grey, at most 32 million pixels) is
// resampled to that size while it is decoded, through scratch.stream into scratch.resized (the
// bits `resample` gives from the decoded picture), and the result is true; scratch.decoded then
// receives only the ICC profile. Anything else is decoded into scratch.decoded as decode_jpeg
// does and the result is false. Throws ImagingError with the decoder's reason.
bool decode_jpeg_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch);

}  // namespace mosaiko
