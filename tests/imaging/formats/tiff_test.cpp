// TIFF samples wider than 8 bits, written here with libtiff: 12-, 16- and 32-bit integers and
// 32- and 64-bit floats, grey and RGB, with and without alpha, in strips or tiles, pixel by pixel
// or in separate planes. Each becomes 8-bit: integers scaled with rounding, floats clamped to 0 … 1.
// And a damaged JPEG strip refused where libtiff only warns. (The table's TIFF files, of every
// kind ImageMagick writes, are in every_format_test.cpp.)
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/format_reader_bytes.h"
#include "support/fixtures.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

struct TiffKind {
    const char* name;
    int bits;
    int format;       // SAMPLEFORMAT_UINT, SAMPLEFORMAT_INT or SAMPLEFORMAT_IEEEFP
    int photometric;  // PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE or PHOTOMETRIC_RGB
    int samples;      // colour samples, plus one for unassociated alpha
    int planar;       // PLANARCONFIG_CONTIG or PLANARCONFIG_SEPARATE
    // Each pixel's samples, as the file stores them (integers, or floats); 2 pixels in one row.
    std::vector<double> values;
    PixelLayout layout;
    std::vector<std::vector<int>> expected;  // the two pixels in 8 bits
    bool tiled = false;                      // in one 16 × 16 tile instead of a strip
};

// Packs `values` (one row, in sample order) the way TIFF stores `bits`-wide samples: integers
// big-endian bit by bit for 12, the machine's own order for the whole-byte widths, which libtiff
// writes as they are and marks in the header.
std::string packed(const std::vector<double>& values, int bits, int format) {
    std::string out;
    if (bits == 12) {
        std::uint32_t pending = 0;
        int pending_bits = 0;
        for (double v : values) {
            pending = pending << 12 | std::uint32_t(v);
            pending_bits += 12;
            while (pending_bits >= 8) {
                out += char(pending >> (pending_bits - 8) & 0xFF);
                pending_bits -= 8;
            }
        }
        if (pending_bits > 0) out += char(pending << (8 - pending_bits) & 0xFF);
        return out;
    }
    for (double v : values) {
        char bytes[8];
        if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
            const float f = float(v);
            std::memcpy(bytes, &f, 4);
        } else if (format == SAMPLEFORMAT_IEEEFP) {
            std::memcpy(bytes, &v, 8);
        } else if (format == SAMPLEFORMAT_INT && bits == 16) {
            const auto i = std::int16_t(v);
            std::memcpy(bytes, &i, 2);
        } else if (format == SAMPLEFORMAT_INT) {
            const auto i = std::int32_t(v);
            std::memcpy(bytes, &i, 4);
        } else if (bits == 16) {
            const auto u = std::uint16_t(v);
            std::memcpy(bytes, &u, 2);
        } else {
            const auto u = std::uint32_t(v);
            std::memcpy(bytes, &u, 4);
        }
        out.append(bytes, std::size_t(bits / 8));
    }
    return out;
}

std::string tiff_file(const TiffKind& kind, const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return {};
    const int pixels = 2;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, pixels);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, kind.format);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, kind.planar);
    if (kind.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    }
    const int colour = kind.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (kind.samples > colour) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // A row of one plane (or of all samples), padded to a whole tile when tiled: the tile's other
    // rows and columns lie outside the picture.
    const auto write = [&](std::vector<double> row, std::uint16_t plane) {
        if (!kind.tiled) {
            std::string bytes = packed(row, kind.bits, kind.format);
            TIFFWriteScanline(tiff, bytes.data(), 0, plane);
            return;
        }
        row.resize(row.size() / pixels * 16 * 16, 0.0);
        std::string bytes = packed(row, kind.bits, kind.format);
        TIFFWriteTile(tiff, bytes.data(), 0, 0, 0, plane);
    };
    if (kind.planar == PLANARCONFIG_CONTIG) {
        write(kind.values, 0);
    } else {
        for (int s = 0; s < kind.samples; ++s) {
            std::vector<double> plane;
            for (int p = 0; p < pixels; ++p) plane.push_back(kind.values[std::size_t(p * kind.samples + s)]);
            write(plane, std::uint16_t(s));
        }
    }
    TIFFClose(tiff);
    return read_file(path);
}

TEST(TiffReader, DecodesWideIntegerAndFloatSamples) {
    using L = PixelLayout;
    constexpr int uint = SAMPLEFORMAT_UINT, fp = SAMPLEFORMAT_IEEEFP, contig = PLANARCONFIG_CONTIG,
                  separate = PLANARCONFIG_SEPARATE, grey = PHOTOMETRIC_MINISBLACK, rgb = PHOTOMETRIC_RGB;
    const TiffKind kinds[] = {
        // 12 bits: v × 255 / 4095, rounded (2048 → 127.53 → 128, 100 → 6.23 → 6).
        {"12-bit grey", 12, uint, grey, 1, contig, {2048, 100}, L::rgb8, {{128, 128, 128}, {6, 6, 6}}},
        {"12-bit RGB", 12, uint, rgb, 3, contig, {4095, 0, 2048, 1, 2, 4094}, L::rgb8, {{255, 0, 128}, {0, 0, 255}}},
        // 16 bits: v × 255 / 65535, rounded (32896 → 128, 1000 → 3.89 → 4).
        {"16-bit RGB",
         16,
         uint,
         rgb,
         3,
         contig,
         {65535, 32896, 1000, 0, 128, 129},
         L::rgb8,
         {{255, 128, 4}, {0, 0, 1}}},
        {"16-bit grey with alpha",
         16,
         uint,
         grey,
         2,
         contig,
         {32896, 65535, 1000, 32896},
         L::rgba8,
         {{128, 128, 128, 255}, {4, 4, 4, 128}}},
        // 32 bits: v × 255 / (2^32 − 1), rounded.
        {"32-bit RGB",
         32,
         uint,
         rgb,
         3,
         contig,
         {4294967295.0, 2155905152.0, 0, 16843009, 8000000, 30000000},
         L::rgb8,
         {{255, 128, 0}, {1, 0, 2}}},
        {"32-bit grey in separate planes with alpha",
         32,
         uint,
         grey,
         2,
         separate,
         {2155905152.0, 4294967295.0, 0, 0},
         L::rgba8,
         {{128, 128, 128, 255}, {0, 0, 0, 0}}},
        // Signed integers count from the lowest value: v + 2^(bits−1), then as above (0 in 16 bits:
        // 32768 × 255 / 65535 = 127.502 → 128; −1 in 32 bits: 2^31 − 1 → 127.4999 → 127; 10^9:
        // 3147483648 → 186.87 → 187; −10^9 → 68.13 → 68).
        {"16-bit signed grey",
         16,
         SAMPLEFORMAT_INT,
         grey,
         1,
         contig,
         {-32768, 0},
         L::rgb8,
         {{0, 0, 0}, {128, 128, 128}}},
        {"32-bit signed grey",
         32,
         SAMPLEFORMAT_INT,
         grey,
         1,
         contig,
         {-2147483648.0, 2147483647.0},
         L::rgb8,
         {{0, 0, 0}, {255, 255, 255}}},
        {"32-bit signed RGB",
         32,
         SAMPLEFORMAT_INT,
         rgb,
         3,
         contig,
         {-1, 0, 1, 1e9, -1e9, 2147483647.0},
         L::rgb8,
         {{127, 128, 128}, {187, 68, 255}}},
        // Floats: clamped to 0 … 1, × 255, rounded (0.5 → 127.5 → 128, 0.2 → 51).
        {"32-bit float RGB",
         32,
         fp,
         rgb,
         3,
         contig,
         {0.5, 1.0, 0.0, 2.5, -1.0, 0.2},
         L::rgb8,
         {{128, 255, 0}, {255, 0, 51}}},
        {"64-bit float grey", 64, fp, grey, 1, contig, {0.2, 0.75}, L::rgb8, {{51, 51, 51}, {191, 191, 191}}},
        {"32-bit float RGBA in separate planes",
         32,
         fp,
         rgb,
         4,
         separate,
         {1.0, 0.0, 0.0, 0.5, 0.0, 0.0, 1.0, 1.0},
         L::rgba8,
         {{255, 0, 0, 128}, {0, 0, 255, 255}}},
        {"16-bit white-is-zero grey",
         16,
         uint,
         PHOTOMETRIC_MINISWHITE,
         1,
         contig,
         {0, 65535},
         L::rgb8,
         {{255, 255, 255}, {0, 0, 0}}},
        {"tiled 32-bit float RGB",
         32,
         fp,
         rgb,
         3,
         contig,
         {0.5, 1.0, 0.0, 2.5, -1.0, 0.2},
         L::rgb8,
         {{128, 255, 0}, {255, 0, 51}},
         true},
        {"tiled 12-bit grey with alpha in separate planes",
         12,
         uint,
         grey,
         2,
         separate,
         {2048, 4095, 100, 2048},
         L::rgba8,
         {{128, 128, 128, 255}, {6, 6, 6, 128}},
         true},
    };
    TempDir dir;
    for (const TiffKind& kind : kinds) {
        const std::string file = tiff_file(kind, dir / "picture.tif");
        ASSERT_FALSE(file.empty()) << kind.name;
        expect_decodes(decode_tiff,
                       {kind.name, file, 2, 1, kind.layout, {{0, 0, kind.expected[0]}, {1, 0, kind.expected[1]}}});
    }
}

}  // namespace

namespace {

// A damaged JPEG-compressed TIFF whose header claims 255 columns for a JPEG strip 16 wide: libtiff
// only warns, and leaves the rest of its strip buffer as the memory held before, which showed in
// the thumbnail (another picture's pixels, on a worker that decoded one). It is refused with the
// reason libtiff gives.
TEST(FormatLibraryTiff, JpegStripSmallerThanItsPlaceIsRefused) {
    EXPECT_EQ(decode_error(std::string(MOSAIKO_FUZZ_REGRESSIONS) + "/fuzz_tiff/jpeg-strip-smaller-than-its-place.tif"),
              "TIFF: cannot read row 0: JPEGPreDecode: Improper JPEG strip/tile size, expected 255x12, got 16x12");
}

}  // namespace
