// A PNG, PNM or TIFF fitted while its rows are read gives the very bytes of decoding it whole and
// resampling it afterwards (which the resampler's own tests hold to independent tools), alpha
// weighted straight or premultiplied as the whole picture has it; whatever must be read whole
// (interlacing, tiles, separate planes, a turn) still is.
#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample.h"
#include "imaging/resampling/resample_stream.h"
#include "support/bytes.h"
#include "support/fixtures.h"
#include "support/thumbnail_ways.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

// Where a PNG's eXIf chunk goes, if it has one.
enum class Exif { none, before_data, after_data };

// `png` with an eXIf chunk of `orientation` right after its header, or just before its end.
std::string with_exif(const std::string& png, Exif where, std::uint16_t orientation) {
    if (where == Exif::none) return png;
    const std::string tiff = exif_with_orientation(orientation).substr(6);  // without "Exif\0\0"
    const std::string body = "eXIf" + tiff;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    const std::string chunk = be32(std::uint32_t(tiff.size())) + body + be32(std::uint32_t(crc));
    const std::size_t at = where == Exif::before_data ? 8 + 8 + 13 + 4 : png.size() - 12;
    return png.substr(0, at) + chunk + png.substr(at);
}

// How the pattern's alpha is changed, for a picture with four channels.
enum class Alpha { as_made, opaque, one_clear_pixel_at_the_end };

Pixels with_alpha(Pixels pixels, Alpha alpha) {
    if (pixels.channels != 4 || alpha == Alpha::as_made) return pixels;
    for (std::size_t i = 3; i < pixels.samples.size(); i += 4) pixels.samples[i] = 255;
    if (alpha == Alpha::one_clear_pixel_at_the_end) pixels.samples.back() = 0;
    return pixels;
}

struct RowsCase {
    const char* name;
    const char* file;  // its name, whose extension picks the reader
    std::uint32_t width, height;
    int channels;                      // of the pattern the file is made from
    std::vector<std::string> options;  // how ImageMagick writes it from that pattern's PNG; none: the PNG itself
    std::uint32_t bound;
    bool fitted_as_read;
    Exif exif = Exif::none;
    std::uint16_t orientation = 1;
    Alpha alpha = Alpha::as_made;
};

const RowsCase rows_cases[] = {
    // PNG: every delivery, whatever the file stores.
    {"PNG RGB, odd sizes", "a.png", 333, 517, 3, {}, 128, true},
    {"PNG tall, the ring of rows wraps many times", "b.png", 240, 2000, 3, {}, 64, true},
    {"PNG enlarged", "c.png", 97, 61, 3, {}, 300, true},
    {"PNG 16-bit RGB", "d.png", 300, 200, 3, {"-depth", "16"}, 64, true},
    {"PNG grey", "e.png", 300, 200, 3, {"-colorspace", "Gray"}, 64, true},
    {"PNG 16-bit grey", "f.png", 300, 200, 3, {"-colorspace", "Gray", "-depth", "16"}, 64, true},
    {"PNG palette", "g.png", 300, 200, 3, {"-colors", "40", "PNG8:"}, 64, true},
    {"PNG 1-bit", "h.png", 300, 200, 3, {"-monochrome"}, 64, true},
    {"PNG with an upright eXIf", "i.png", 300, 200, 3, {}, 64, true, Exif::before_data, 1},
    {"PNG alpha", "j.png", 300, 200, 4, {}, 64, true},
    {"PNG alpha, opaque throughout: weighted straight",
     "j2.png",
     300,
     200,
     4,
     {},
     64,
     true,
     Exif::none,
     1,
     Alpha::opaque},
    {"PNG alpha, one clear pixel in its last row: weighted premultiplied",
     "j3.png",
     240,
     2000,
     4,
     {},
     64,
     true,
     Exif::none,
     1,
     Alpha::one_clear_pixel_at_the_end},
    {"PNG palette with tRNS", "k.png", 300, 200, 4, {"-colors", "40", "PNG8:"}, 64, true},
    {"PNG interlaced", "l.png", 300, 200, 3, {"-interlace", "PNG"}, 64, false},
    {"PNG already at the bound", "m.png", 200, 150, 3, {}, 200, false},
    {"PNG turned by its eXIf", "n.png", 400, 300, 3, {}, 100, false, Exif::before_data, 6},
    {"PNG with an eXIf after the picture data", "o.png", 400, 300, 3, {}, 100, false, Exif::after_data, 8},
    // PNM: raw, plain and PAM rasters.
    {"PPM", "a.ppm", 333, 517, 3, {}, 128, true},
    {"PPM 16-bit", "b.ppm", 300, 200, 3, {"-depth", "16"}, 64, true},
    {"PGM", "c.pgm", 300, 200, 3, {"-colorspace", "Gray"}, 64, true},
    {"PBM", "d.pbm", 300, 200, 3, {"-monochrome"}, 64, true},
    {"plain PPM", "e.ppm", 120, 90, 3, {"-compress", "none"}, 50, true},
    {"plain PGM of maximum 100", "f.pgm", 120, 90, 3, {"-compress", "none", "-depth", "7"}, 50, true},
    {"PAM RGB", "g.pam", 300, 200, 3, {}, 64, true},
    {"PAM RGB_ALPHA", "h.pam", 300, 200, 4, {}, 64, true},
    {"PPM already at the bound", "i.ppm", 64, 40, 3, {}, 64, false},
    // TIFF: strips of 8-bit RGB and of wide samples; everything libtiff's RGBA reader reads stays whole.
    {"TIFF RGB", "a.tif", 333, 517, 3, {"-type", "TrueColor", "-compress", "None"}, 128, true},
    {"TIFF RGB, LZW, strips of 8 rows",
     "b.tif",
     240,
     2000,
     3,
     {"-type", "TrueColor", "-compress", "LZW", "-define", "tiff:rows-per-strip=8"},
     64,
     true},
    {"TIFF RGB, Deflate", "c.tif", 300, 200, 3, {"-type", "TrueColor", "-compress", "Zip"}, 64, true},
    {"TIFF 32-bit float RGB",
     "d.tif",
     300,
     200,
     3,
     {"-type", "TrueColor", "-depth", "32", "-define", "quantum:format=floating-point"},
     64,
     true},
    {"TIFF 32-bit grey", "e.tif", 300, 200, 3, {"-colorspace", "Gray", "-depth", "32"}, 64, true},
    {"TIFF grey, through the RGBA reader", "f.tif", 300, 200, 3, {"-colorspace", "Gray"}, 64, false},
    {"TIFF 16-bit RGB, through the RGBA reader",
     "g.tif",
     300,
     200,
     3,
     {"-type", "TrueColor", "-depth", "16"},
     64,
     false},
    {"TIFF RGBA", "h.tif", 300, 200, 4, {"-type", "TrueColorAlpha"}, 64, true},
    {"TIFF RGBA, premultiplied",
     "h2.tif",
     300,
     200,
     4,
     {"-type", "TrueColorAlpha", "-define", "tiff:alpha=associated"},
     64,
     true},
    {"TIFF 16-bit RGBA", "h3.tif", 300, 200, 4, {"-type", "TrueColorAlpha", "-depth", "16"}, 64, true},
    {"TIFF tiled", "i.tif", 300, 200, 3, {"-type", "TrueColor", "-define", "tiff:tile-geometry=64x64"}, 64, false},
    {"TIFF separate planes of floats",
     "j.tif",
     300,
     200,
     3,
     {"-type", "TrueColor", "-depth", "32", "-define", "quantum:format=floating-point", "-interlace", "Plane"},
     64,
     false},
    {"TIFF turned", "k.tif", 400, 300, 3, {"-type", "TrueColor", "-orient", "RightTop"}, 100, false},
};

TEST(StreamedRows, GiveTheBytesOfDecodingWholeThenResampling) {
    TempDir dir;
    StepDecoder step;  // one for all cases: what a picture leaves behind must not leak into the next
    for (const RowsCase& c : rows_cases) {
        SCOPED_TRACE(c.name);
        const std::string png = dir / ("source-" + std::string(c.file) + ".png");
        const std::string path = dir / c.file;
        write_png(png, with_alpha(pattern(c.width, c.height, c.channels, c.width + c.height), c.alpha));
        if (c.options.empty() && std::string(c.file).ends_with(".png")) {
            write_file(path, with_exif(read_file(png), c.exif, c.orientation));
        } else {
            std::vector<std::string> arguments{png};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            // "PNG8:" names the output's coder, before its path.
            if (!arguments.empty() && arguments.back().ends_with(":")) {
                arguments.back() += path;
            } else {
                arguments.push_back(path);
            }
            ASSERT_TRUE(convert(arguments));
            if (c.exif != Exif::none) write_file(path, with_exif(read_file(path), c.exif, c.orientation));
        }
        Size upright{};
        const Thumbnail expected = whole_thumbnail(path, c.bound, &upright);
        EXPECT_EQ(step(path, c.bound), expected);
        EXPECT_EQ(step.fitted_as_read, c.fitted_as_read);
        EXPECT_EQ((Size{step.scratch.picture_width, step.scratch.picture_height}), upright);
    }
}

// What a picture fitted as it is read reserves for the resampler covers what the resampler then
// holds, shrinking, enlarging and for pictures far taller than wide, as their sizes come.
TEST(StreamedRows, TheResamplersReservationCoversWhatItHolds) {
    if (!RowStreamResampler::available()) GTEST_SKIP() << "no streaming kernels on this processor";
    const Size sizes[][2] = {
        {{4000, 3000}, {500, 375}}, {{333, 517}, {82, 128}},     {{97, 61}, {300, 189}},
        {{3, 40000}, {1, 500}},     {{11000, 8000}, {500, 364}}, {{1, 1}, {500, 500}},
    };
    for (const auto& [own, fitted] : sizes)
        for (const PixelLayout layout : {PixelLayout::rgb8, PixelLayout::rgba8}) {
            SCOPED_TRACE(std::to_string(own.width) + "×" + std::to_string(own.height) + " of " +
                         std::to_string(channels_of(layout)));
            RowStreamResampler resampler;
            Image out;
            resampler.start(own.width, own.height, fitted.width, fitted.height, out, layout);
            const std::size_t reserved =
                RowStreamResampler::bytes_for(own.width, own.height, fitted.width, fitted.height, layout);
            EXPECT_GE(reserved, resampler.held_bytes());
            EXPECT_LT(reserved, resampler.held_bytes() * 2 + 4096);  // a bound, not a guess
        }
}

// A file that fails halfway fails as it does read whole, and leaves nothing for the next picture;
// a PNG cut short is shown as far as it came, either way.
TEST(StreamedRows, AFileCutShortFailsAndTheNextIsFittedAfresh) {
    TempDir dir;
    const std::string good = dir / "good.ppm";
    ASSERT_TRUE(convert({"-size", "300x200", "gradient:red-blue", good}));
    const std::string bytes = read_file(good);
    const std::string cut = dir / "cut.ppm";
    write_file(cut, bytes.substr(0, bytes.size() * 2 / 3));
    const std::string bad_sample = dir / "bad.pgm";
    write_file(bad_sample, "P2 4 3 100\n1 2 3 4 5 6 7 8 9 10 101 12\n");
    const std::string png = dir / "whole.png";
    write_png(png, pattern(300, 200, 3));
    const std::string cut_png = dir / "cut.png";
    write_file(cut_png, read_file(png).substr(0, read_file(png).size() * 2 / 3));
    const std::string tiff = dir / "whole.tif";
    ASSERT_TRUE(convert({png, "-type", "TrueColor", "-compress", "None", tiff}));
    const std::string cut_tiff = dir / "cut.tif";
    write_file(cut_tiff, read_file(tiff).substr(0, read_file(tiff).size() * 2 / 3));

    StepDecoder step;
    // A PNG cut short shows the rows that came (read whole, the only way that shows them), by the
    // step as by the whole picture's reading.
    EXPECT_EQ(step(cut_png, 2), whole_thumbnail(cut_png, 2));
    for (const std::string& path : {cut, bad_sample, cut_tiff}) {
        SCOPED_TRACE(path);
        std::string whole_reason, step_reason;
        try {
            whole_thumbnail(path, 2);
        } catch (const ImagingError& error) {
            whole_reason = error.what();
        }
        try {
            step(path, 2);
        } catch (const ImagingError& error) {
            step_reason = error.what();
        }
        EXPECT_FALSE(whole_reason.empty());
        EXPECT_EQ(step_reason, whole_reason);
    }
    EXPECT_EQ(step(good, 100), whole_thumbnail(good, 100));
    EXPECT_TRUE(step.fitted_as_read);
}

}  // namespace
