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
    int samples = 0;                  // a pixel's, alpha included
    int bits = 0;                     // 8 or 16
    std::uint64_t picture_bytes = 0;  // what the caller's own picture takes beside the samples read
};

// Reads the samples of the current page, strip by strip or tile by tile.
class TiffRows {
public:
    // Throws ImagingError when the page's strips or tiles have no sensible size, or when what
    // libtiff decodes into (a strip or tile, and for tiles or separate planes a band of rows as
    // tall as one) would take, with the picture, more than a step may: before anything is read.
    TiffRows(TiffMemoryReader& reader, const TiffSampleShape& shape);
    // Calls `take(y, row)` for every row from the top, `row` holding width × samples samples.
    // Throws ImagingError when a strip or tile cannot be read.
    void read(const std::function<void(std::uint32_t y, const std::uint8_t* row)>& take);

    // How the page's samples lie in the file: blocks (strips, as wide as the page, or tiles) of
    // `block_width` × `block_height` pixels, one a plane when the planes are separate.
    struct Blocks {
        bool tiled = false;
        bool separate = false;
        std::uint32_t block_width = 0, block_height = 0;
        std::uint64_t block_bytes = 0;  // what libtiff decodes one block into
        std::uint64_t row_bytes = 0;    // one row of a block
    };

private:
    TiffMemoryReader& reader_;
    const TiffSampleShape shape_;
    Blocks blocks_;
    bool in_place_ = false;         // strips of all samples, handed over as libtiff decodes them
    std::uint64_t band_bytes_ = 0;  // else the band of rows that blocks are put together into
};

}  // namespace mosaiko
