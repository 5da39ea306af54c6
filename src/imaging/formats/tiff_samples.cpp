/*
 * Reads a page's samples block by block, a block being a strip or a tile, and hands them on as
 * full-width rows from top to bottom. The constructor measures the blocks and holds the memory
 * they need to a limit before read allocates its buffers. When strips hold whole pixels, rows are
 * passed straight from the decode buffer; otherwise put_block first gathers the tiles or planes of
 * one band. The buffers are reused from band to band, so a row pointer is good only during the
 * call to take.
 */
#include "imaging/formats/tiff_samples.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mosaiko {

namespace {

using Blocks = TiffRows::Blocks;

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
        // Without the tag, libtiff's default is a huge number meaning one strip for the whole
        // page, which the clamp brings down to the height. It also lifts 0 to 1, as read's loop
        // would not advance by 0.
        blocks.block_height = std::clamp<std::uint32_t>(rows_per_strip, 1, shape.height);
        blocks.block_bytes = static_cast<std::uint64_t>(TIFFStripSize64(tiff));
        blocks.row_bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
    }
    // put_block and read step through a block by these sizes, so one too small for its pixels
    // would send them past the buffer. A row of 100 pixels with 4 samples of 16 bits needs 6400
    // bits, or 800 bytes; a row of one separate plane needs 200.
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
        // The source steps by the block's own row, padding included, and the target by the
        // picture's. On a page 300 pixels wide with 256-pixel tiles, the second tile lands at
        // pixel 256 and only 44 of its columns are copied.
        const std::uint8_t* from = block + r * blocks.row_bytes;
        std::uint8_t* to = band + (std::size_t(r) * shape.width + left) * pixel_bytes;
        if (!blocks.separate) {
            std::memcpy(to, from, columns * pixel_bytes);
            continue;
        }
        // Each plane fills its own slot in every pixel: with 4 samples of 16 bits, plane 2 of
        // pixel 1 goes 8 + 4 = 12 bytes after `to`.
        for (std::uint32_t x = 0; x < columns; ++x)
            std::memcpy(to + x * pixel_bytes + std::size_t(plane) * sample_bytes, from + x * sample_bytes,
                        sample_bytes);
    }
}

}  // namespace

TiffRows::TiffRows(TiffMemoryReader& reader, const TiffSampleShape& shape)
    : reader_(reader), shape_(shape), blocks_(blocks_of(reader, shape)) {
    // Strips of every sample pixel by pixel are handed over as libtiff decodes them; tiles and
    // separate planes are put together into a band of rows first.
    in_place_ = !blocks_.tiled && !blocks_.separate;
    const std::uint64_t pixel_bytes = std::uint64_t(shape.bits) / 8 * std::uint64_t(shape.samples);
    band_bytes_ = in_place_ ? 0 : std::uint64_t(shape.width) * blocks_.block_height * pixel_bytes;
    // The picture, the band and the block are in memory together, so their sum is what counts. The
    // message spells the limit out, so it must follow any change of max_decoded_bytes.
    if (shape.picture_bytes + band_bytes_ + blocks_.block_bytes > max_decoded_bytes + max_decoded_bytes / 5)
        throw ImagingError("decoding the picture (" + std::to_string(shape.width) + "×" + std::to_string(shape.height) +
                           ") needs a " + (blocks_.tiled ? "tile" : "strip") + " of " +
                           std::to_string(blocks_.block_bytes >> 20) + " MiB" +
                           (in_place_ ? "" : " and rows of " + std::to_string(band_bytes_ >> 20) + " MiB") +
                           " beside the picture, more than 614 MiB in all");
}

void TiffRows::read(const std::function<void(std::uint32_t y, const std::uint8_t* row)>& take) {
    TIFF* tiff = reader_.get();
    const std::size_t pixel_bytes = std::size_t(shape_.bits) / 8 * std::size_t(shape_.samples);
    std::vector<std::uint8_t> block(blocks_.block_bytes), band(band_bytes_);
    const int planes = blocks_.separate ? shape_.samples : 1;
    for (std::uint32_t top = 0; top < shape_.height; top += blocks_.block_height) {
        const std::uint32_t rows = std::min(blocks_.block_height, shape_.height - top);
        for (std::uint32_t left = 0; left < shape_.width; left += blocks_.block_width)
            for (int plane = 0; plane < planes; ++plane) {
                const auto sample = static_cast<std::uint16_t>(plane);
                const tmsize_t size = static_cast<tmsize_t>(blocks_.block_bytes);
                const tmsize_t got =
                    blocks_.tiled
                        ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, sample), block.data(), size)
                        : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, sample), block.data(), size);
                // The last block may reach below the picture, so only the rows inside it must have
                // arrived: at height 100 with 64-row strips, the second needs 36. A failed call
                // returns -1 and falls short too. The flag catches a JPEG strip whose unfilled
                // part could still hold an earlier strip's pixels.
                if (got < static_cast<tmsize_t>(blocks_.row_bytes * rows) || reader_.strip_short_of_its_size)
                    reader_.fail(blocks_.tiled
                                     ? "cannot read the tile at " + std::to_string(left) + "," + std::to_string(top)
                                     : "cannot read the strip at row " + std::to_string(top));
                if (!in_place_)
                    put_block(block.data(), blocks_, shape_, rows, left,
                              std::min(blocks_.block_width, shape_.width - left), plane, band.data());
            }
        for (std::uint32_t r = 0; r < rows; ++r)
            take(top + r,
                 in_place_ ? block.data() + r * blocks_.row_bytes : band.data() + r * shape_.width * pixel_bytes);
    }
}

}  // namespace mosaiko
