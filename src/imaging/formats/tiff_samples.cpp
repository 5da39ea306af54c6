#include "imaging/formats/tiff_samples.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mosaiko {

namespace {

// How the page's samples are laid out in the file: blocks (strips, as wide as the page, or
// tiles) of `block_width` × `block_height` pixels, one a plane when the planes are separate.
struct Blocks {
    bool tiled = false;
    bool separate = false;
    std::uint32_t block_width = 0, block_height = 0;
    std::uint64_t block_bytes = 0;  // what libtiff decodes one block into
    std::uint64_t row_bytes = 0;    // one row of a block
};

Blocks blocks_of(TiffMemoryReader& reader, const TiffSampleShape& shape) {
    TIFF* tiff = reader.get();
    Blocks blocks;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    blocks.separate = planar == PLANARCONFIG_SEPARATE && shape.samples > 1;
    blocks.tiled = TIFFIsTiled(tiff);
    if (blocks.tiled) {
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &blocks.block_width) ||
            !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &blocks.block_height) || blocks.block_width == 0 ||
            blocks.block_height == 0)
            reader.fail("the tiles have no size");
        blocks.block_bytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff));
        blocks.row_bytes = static_cast<std::uint64_t>(TIFFTileRowSize64(tiff));
    } else {
        std::uint32_t rows_per_strip = shape.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        blocks.block_width = shape.width;
        blocks.block_height = std::clamp<std::uint32_t>(rows_per_strip, 1, shape.height);
        blocks.block_bytes = static_cast<std::uint64_t>(TIFFStripSize64(tiff));
        blocks.row_bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
    }
    const std::uint64_t samples_a_row = std::uint64_t(blocks.block_width) * (blocks.separate ? 1 : shape.samples);
    if (blocks.row_bytes * 8 < samples_a_row * std::uint64_t(shape.bits) ||
        blocks.block_bytes < blocks.row_bytes * blocks.block_height)
        reader.fail("unexpected row size");
    return blocks;
}

// A block's rows, `columns` pixels from `left` on, into the band: all of a pixel's samples, or
// only sample `plane` when the planes are separate.
void put_block(const std::uint8_t* block, const Blocks& blocks, const TiffSampleShape& shape, std::uint32_t rows,
               std::uint32_t left, std::uint32_t columns, int plane, std::uint8_t* band) {
    const std::size_t sample_bytes = std::size_t(shape.bits) / 8;
    const std::size_t pixel_bytes = sample_bytes * std::size_t(shape.samples);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* from = block + r * blocks.row_bytes;
        std::uint8_t* to = band + (std::size_t(r) * shape.width + left) * pixel_bytes;
        if (!blocks.separate) {
            std::memcpy(to, from, columns * pixel_bytes);
            continue;
        }
        for (std::uint32_t x = 0; x < columns; ++x)
            std::memcpy(to + x * pixel_bytes + std::size_t(plane) * sample_bytes, from + x * sample_bytes, sample_bytes);
    }
}

}  // namespace

void read_tiff_rows(TiffMemoryReader& reader, const TiffSampleShape& shape,
                    const std::function<void(std::uint32_t y, const std::uint8_t* row)>& take) {
    TIFF* tiff = reader.get();
    const Blocks blocks = blocks_of(reader, shape);
    const std::uint64_t pixel_bytes = std::uint64_t(shape.bits) / 8 * std::uint64_t(shape.samples);
    const std::uint64_t band_bytes = std::uint64_t(shape.width) * blocks.block_height * pixel_bytes;
    if (shape.picture_bytes + band_bytes + blocks.block_bytes > max_decoded_bytes + max_decoded_bytes / 5)
        throw ImagingError("decoding the picture (" + std::to_string(shape.width) + "×" + std::to_string(shape.height) +
                           ") needs a " + (blocks.tiled ? "tile" : "strip") + " of " +
                           std::to_string(blocks.block_bytes >> 20) + " MiB and rows of " +
                           std::to_string(band_bytes >> 20) + " MiB beside the picture, more than 614 MiB in all");
    std::vector<std::uint8_t> block(blocks.block_bytes), band(band_bytes);
    const int planes = blocks.separate ? shape.samples : 1;
    for (std::uint32_t top = 0; top < shape.height; top += blocks.block_height) {
        const std::uint32_t rows = std::min(blocks.block_height, shape.height - top);
        for (std::uint32_t left = 0; left < shape.width; left += blocks.block_width)
            for (int plane = 0; plane < planes; ++plane) {
                const auto sample = static_cast<std::uint16_t>(plane);
                const tmsize_t size = static_cast<tmsize_t>(blocks.block_bytes);
                const tmsize_t got =
                    blocks.tiled
                        ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, sample), block.data(), size)
                        : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, sample), block.data(), size);
                if (got < static_cast<tmsize_t>(blocks.row_bytes * rows) || reader.strip_short_of_its_size)
                    reader.fail(blocks.tiled ? "cannot read the tile at " + std::to_string(left) + "," + std::to_string(top)
                                             : "cannot read the strip at row " + std::to_string(top));
                put_block(block.data(), blocks, shape, rows, left, std::min(blocks.block_width, shape.width - left), plane,
                          band.data());
            }
        for (std::uint32_t r = 0; r < rows; ++r) take(top + r, band.data() + r * shape.width * pixel_bytes);
    }
}

}  // namespace mosaiko
