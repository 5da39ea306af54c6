#pragma once

// A TIFF page's samples as stored, row after row from the top, for the readers that turn samples
// of their own colour space into RGB (tiff_colour.h): each row's samples pixel by pixel, 8 or 16
// bits each (16 in the machine's byte order), whether the file keeps them in strips or tiles,
// pixel by pixel or one plane a sample.

#include <cstdint>
#include <functional>

#include "imaging/formats/tiff_memory.h"

namespace mosaiko {

struct TiffSampleShape {
    std::uint32_t width = 0, height = 0;
    int samples = 0;  // a pixel's, alpha included
    int bits = 0;     // 8 or 16
    std::uint64_t picture_bytes = 0;  // what the caller's own picture takes beside the samples read
};

// Calls `take(y, row)` for every row from the top, `row` holding width × samples samples. Throws
// ImagingError when a strip or tile cannot be read, or when what libtiff decodes into (a strip or
// tile of every plane, and a band of rows as tall as one) would take, with the picture, more than
// a step may.
void read_tiff_rows(TiffMemoryReader& reader, const TiffSampleShape& shape,
                    const std::function<void(std::uint32_t y, const std::uint8_t* row)>& take);

}  // namespace mosaiko
