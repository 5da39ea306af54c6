// Fax TIFFs written here with libtiff's own Group 3 encoder, with EOL codes before their rows or
// without them (libtiff's FAXMODE_NOEOL), rows unaligned or aligned to bytes, bits in
// either fill order: each shows its checkerboard of 8-pixel squares, and one whose rows decode in
// no way is refused in words.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/format_reader_bytes.h"
#include "imaging/decode.h"
#include "support/fixtures.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

constexpr std::uint32_t width = 64, height = 16;

// Black where (x / 8 + y / 8) is odd: 1-bit, white is zero, as faxes are.
bool black_at(std::uint32_t x, std::uint32_t y) { return (x / 8 + y / 8) % 2 == 1; }

struct Fax {
    const char* name;
    int fax_mode;  // libtiff's FAXMODE_… flags for the encoder
    int fill_order = FILLORDER_MSB2LSB;
    std::uint32_t rows_per_strip = height;
};

std::string fax_file(const Fax& fax, const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, fax.fill_order);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, 0);  // one-dimensional rows
    TIFFSetField(tiff, TIFFTAG_FAXMODE, fax.fax_mode);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, fax.rows_per_strip);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row(width / 8, 0);
        for (std::uint32_t x = 0; x < width; ++x)
            if (black_at(x, y)) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFClose(tiff);
    return read_file(path);
}

TEST(TiffFax, RowsWithAndWithoutEolCodesAreRead) {
    const Fax faxes[] = {
        {"EOL codes before each row", FAXMODE_CLASSIC},
        {"no EOL codes", FAXMODE_NOEOL},
        {"no EOL codes, rows aligned to bytes", FAXMODE_NOEOL | FAXMODE_BYTEALIGN},
        {"no EOL codes, no RTC at the end", FAXMODE_NOEOL | FAXMODE_NORTC},
        {"no EOL codes, bits from the lowest", FAXMODE_NOEOL, FILLORDER_LSB2MSB},
        {"no EOL codes, a strip every 3 rows", FAXMODE_NOEOL, FILLORDER_MSB2LSB, 3},
    };
    TempDir dir;
    const std::vector<int> black{0, 0, 0}, white{255, 255, 255};
    for (const Fax& fax : faxes) {
        const std::string file = fax_file(fax, dir / "fax.tif");
        ASSERT_FALSE(file.empty()) << fax.name;
        std::vector<PixelCheck> pixels;
        for (std::uint32_t y = 0; y < height; y += 5)
            for (std::uint32_t x = 3; x < width; x += 7) pixels.push_back({x, y, black_at(x, y) ? black : white});
        expect_decodes(decode_tiff, {fax.name, file, width, height, PixelLayout::rgb8, pixels});
    }
    expect_survives_damage(decode_tiff, fax_file(faxes[1], dir / "damaged.tif"));
}

// Rows without EOL codes whose data is scrambled decode in no way: the reason says what the file
// is and what failed, and keeps libtiff's word.
TEST(TiffFax, RowsThatDecodeInNoWayAreRefusedInWords) {
    TempDir dir;
    std::string file = fax_file({"no EOL codes", FAXMODE_NOEOL}, dir / "fax.tif");
    ASSERT_FALSE(file.empty());
    // The strip lies after the 8-byte header; its bytes become runs of ones, which no code has.
    for (std::size_t at = 8; at < 8 + 40; ++at) file[at] = '\xFF';
    expect_fails(
        [](FileBytes bytes, Image& out) { decode_bytes(bytes, "fax.tif", out); },
        {"scrambled rows", file,
         "TIFF: a fax TIFF (1-bit white-is-zero grey, CCITT Group 3 (fax) compression) whose rows Mosaiko cannot "
         "decode, with EOL codes or without them: damaged, or coded in a way no decoder here knows (libtiff: "});
}

}  // namespace
