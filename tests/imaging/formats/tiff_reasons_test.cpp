// What a person reads about a TIFF file of a kind Mosaiko does not read, written here with libtiff:
// the whole reason, which says what the file is and keeps libtiff's own word for the cause.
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

struct Unreadable {
    const char* name;
    int bits, format, photometric, samples, compression;
    int inkset;          // of separated samples
    const char* reason;  // the whole reason, after the format's name
};

// A 4 × 1 page of zeros of that kind, its compression tag set after the samples were written
// (libtiff writes only what it has an encoder for).
std::string tiff_file(const Unreadable& kind, const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, kind.format);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    if (kind.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, kind.inkset);
    std::vector<std::uint8_t> row(std::size_t(4) * kind.samples * kind.bits / 8, 0);
    TIFFWriteScanline(tiff, row.data(), 0, 0);
    TIFFClose(tiff);
    std::string file = read_file(path);
    // Tag 259 (Compression) as the directory holds it: 03 01, SHORT, count 1, then the value.
    if (kind.compression != COMPRESSION_NONE) {
        const std::string entry = std::string("\x03\x01\x03\x00\x01\x00\x00\x00\x01\x00", 10);
        const std::size_t at = file.find(entry);
        if (at == std::string::npos) return {};
        file[at + 8] = char(kind.compression & 0xFF);
        file[at + 9] = char(kind.compression >> 8);
    }
    return file;
}

TEST(TiffReasons, AFileOfAKindMosaikoCannotReadSaysWhatItIs) {
    const Unreadable kinds[] = {
        {"64-bit floating-point CMYK", 64, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_SEPARATED, 4, COMPRESSION_NONE, INKSET_CMYK,
         "TIFF: a TIFF file of a kind Mosaiko cannot read (64-bit floating-point CMYK; libtiff: Sorry, can not handle "
         "images with 64-bit samples)"},
        // libtiff's own reason is cut short here; the kind says the rest.
        {"16-bit CMYK with two more samples", 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, 6, COMPRESSION_NONE,
         INKSET_CMYK,
         "TIFF: a TIFF file of a kind Mosaiko cannot read (16-bit CMYK, 6 samples a pixel; libtiff: Sorry, can not "
         "handle image)"},
        {"2 inks", 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, 2, COMPRESSION_NONE, INKSET_MULTIINK,
         "TIFF: a TIFF file of a kind Mosaiko cannot read (8-bit 2-ink, 2 samples a pixel; libtiff: Sorry, can not "
         "handle separated image with InkSet=2)"},
        {"a camera's colour filter array", 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_CFA, 1, COMPRESSION_NONE, 0,
         "TIFF: a TIFF file of a kind Mosaiko cannot read (16-bit colour-filter-array (a camera's raw); libtiff: "
         "Sorry, can not handle image with PhotometricInterpretation=32803)"},
        {"JPEG 2000", 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 3, COMPRESSION_JP2000, 0,
         "TIFF: a TIFF file of a kind Mosaiko cannot read (8-bit RGB, JPEG 2000 compression, which this libtiff "
         "cannot decode; libtiff: no decoder for this compression)"},
    };
    TempDir dir;
    for (const Unreadable& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = tiff_file(kind, dir / "picture.tif");
        ASSERT_FALSE(file.empty());
        Image image;
        try {
            decode_bytes(bytes_of(file), "picture.tif", image);
            ADD_FAILURE() << "decoded";
        } catch (const ImagingError& error) {
            EXPECT_EQ(std::string(error.what()), kind.reason);
        }
    }
}

}  // namespace
