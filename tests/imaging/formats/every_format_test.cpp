// The decoders built on libraries: JPEG, TIFF, TGA, BMP, HDR, GIF, WebP, QOI, EXR and HEIF (HEIC,
// AVIF). Fixtures are made by ImageMagick, libwebp's tools, libheif's heif-enc, libheif's API or a
// few lines here; nothing is stored. Every format, our own readers' too, also goes through
// mosaiko-cli here, where the table's fixtures are at hand.
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <stb/stb_image.h>
#include <tinyexr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/formats/formats.h"
#include "support/bytes.h"
#include "support/dds_file.h"
#include "support/fixtures.h"
#include "support/gif_file.h"
#include "support/ico_file.h"
#include "support/pixel_at.h"

namespace mosaiko {
namespace {

using test::be32;
using test::le16;
using test::le32;
using test::pixel_at;
using test::TempDir;

void decode_file(const std::string& path, Image& out) {
    SampleBuffer file;
    const auto slash = path.rfind('/');
    decode_picture(path, path.substr(slash + 1), out, file);
}

std::string decode_error(const std::string& path) {
    Image out;
    try {
        decode_file(path, out);
    } catch (const ImagingError& error) {
        return error.what();
    }
    return "(decoded without error)";
}

// A QOI file in the plainest encoding: one QOI_OP_RGB or QOI_OP_RGBA chunk per pixel.
std::string qoi_file(std::uint32_t width, std::uint32_t height, int channels, const std::uint8_t rgba[4]) {
    std::string bytes = "qoif" + be32(width) + be32(height);
    bytes += char(channels);
    bytes += char(0);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        bytes += channels == 4 ? char(0xFF) : char(0xFE);
        for (int c = 0; c < channels; ++c) bytes += char(rgba[c]);
    }
    bytes += std::string(7, '\0') + '\1';
    return bytes;
}

// 40 × 30, red at the top row fading to blue at the bottom one.
// Written plainly (a literal code a pixel, 8-bit codes, 128 palette entries), so that half the file
// ends in the picture's data.
std::string gradient_gif() {
    std::vector<test::Rgb> palette(128);
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < 30; ++y) {
        palette[y] = {std::uint8_t(255 * (29 - y) / 29), 0, std::uint8_t(255 * y / 29)};
        indices.insert(indices.end(), 40, std::uint8_t(y));
    }
    return test::gif_file(40, 30, palette, {test::GifImage(0, 0, 40, 30, indices).code_size(7).uncompressed()});
}

constexpr const char* opaque_source = "-size 40x30 gradient:red-blue";
// 50% alpha everywhere, on a gradient.
constexpr const char* alpha_source = "-size 40x30 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel";

// How a file cut to half its length, and one cut to its first 10 bytes, must fail: the start of
// the reason, which names the decoder and the cause (in the library's words where it has them).
struct CutReasons {
    const char* half;
    const char* first_10_bytes;
};
constexpr CutReasons jpeg_cut{"JPEG: Premature end of JPEG file", "JPEG: Premature end of JPEG file"};
constexpr CutReasons tiff_cut{"TIFF: cannot read the file: TIFFFetchDirectory: Can not read TIFF directory",
                              "TIFF: cannot read the file: TIFFFetchDirectory: Can not read TIFF directory"};
constexpr CutReasons tga_cut{"TGA: the file is truncated", "TGA: the file is truncated"};
constexpr CutReasons bmp_cut{"BMP: the file is truncated", "BMP: not a BMP file"};
constexpr CutReasons hdr_cut{"HDR: the file is truncated", "HDR: not a Radiance file"};
// A GIF cut in its pixel data shows the rows that came, as browsers show it.
constexpr CutReasons gif_cut{"(decoded without error)", "GIF: the file is truncated"};
constexpr CutReasons webp_cut{"WebP: the file is truncated", "WebP: not a WebP file"};
constexpr CutReasons qoi_cut{"QOI: the file is truncated (no end marker)", "QOI: the file is truncated (in the header)"};
constexpr CutReasons exr_cut{"EXR: cannot read the header: Failed to read attribute",
                             "EXR: cannot read the header: Failed to read attribute"};
constexpr CutReasons heif_cut{"HEIF: cannot read the file: Invalid input", "HEIF: not a HEIF or AVIF file"};

struct FormatCase {
    const char* file;
    // Commands writing OUT, "&&" between them, words split at spaces, {opaque} and {alpha} for
    // the pictures above; empty: written by the test itself.
    const char* commands;
    PixelLayout layout;
    CutReasons cut;
};

// Every case is a 40 × 30 picture, which the fit enlarges to 500 × 375.
const FormatCase format_cases[] = {
    {"grey.jpg", "convert {opaque} -colorspace gray -type grayscale OUT", PixelLayout::rgb8, jpeg_cut},
    {"rgb.tif", "convert {opaque} -depth 8 OUT", PixelLayout::rgb8, tiff_cut},
    {"rgba.tif", "convert {alpha} -depth 8 OUT", PixelLayout::rgba8, tiff_cut},
    {"lzw.tiff", "convert {opaque} -compress lzw OUT", PixelLayout::rgb8, tiff_cut},
    {"tiled.tif", "convert {opaque} -define tiff:tile-geometry=16x16 OUT", PixelLayout::rgb8, tiff_cut},
    {"grey16.tif", "convert {opaque} -colorspace gray -depth 16 OUT", PixelLayout::rgb8, tiff_cut},
    {"palette.tif", "convert {opaque} -colors 16 -type palette OUT", PixelLayout::rgb8, tiff_cut},
    {"rgba16.tif", "convert {alpha} -depth 16 OUT", PixelLayout::rgba8, tiff_cut},
    {"jpeg.tif", "convert {opaque} -compress jpeg OUT", PixelLayout::rgb8, tiff_cut},
    // ImageMagick 6 writes TGA rows top-down but marks them bottom-up unless told the orientation.
    {"rgb.tga", "convert {opaque} -orient TopLeft OUT", PixelLayout::rgb8, tga_cut},
    {"rgba.tga", "convert {alpha} -orient TopLeft OUT", PixelLayout::rgba8, tga_cut},
    {"rle.tga", "convert {alpha} -orient TopLeft -compress RLE OUT", PixelLayout::rgba8, tga_cut},
    {"grey.tga", "convert {opaque} -colorspace gray -type grayscale -orient TopLeft OUT", PixelLayout::rgb8, tga_cut},
    {"rgb.bmp", "convert {opaque} -type truecolor OUT", PixelLayout::rgb8, bmp_cut},
    {"rgba.bmp", "convert {alpha} -define bmp:format=bmp4 OUT", PixelLayout::rgba8, bmp_cut},
    {"palette.BMP", "convert {opaque} -colors 16 -type palette BMP3:OUT", PixelLayout::rgb8, bmp_cut},
    {"sky.hdr", "convert {opaque} OUT", PixelLayout::rgb8, hdr_cut},
    {"still.gif", "", PixelLayout::rgba8, gif_cut},
    {"lossy.webp", "convert {opaque} OUT.png && cwebp -quiet OUT.png -o OUT", PixelLayout::rgb8, webp_cut},
    {"lossless.webp", "convert {alpha} OUT.png && cwebp -quiet -lossless -exact OUT.png -o OUT", PixelLayout::rgba8, webp_cut},
    {"rgb.qoi", "", PixelLayout::rgb8, qoi_cut},
    {"rgba.qoi", "", PixelLayout::rgba8, qoi_cut},
    {"rgb.exr", "", PixelLayout::rgb8, exr_cut},
    {"rgba.exr", "", PixelLayout::rgba8, exr_cut},
    // heif-enc reads 8-bit truecolour PNGs as they are (palette ones it misreads) and 16-bit ones at
    // the bit depth it is given.
    {"rgb.heic", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8, heif_cut},
    {"rgba.heic", "convert {alpha} -depth 8 PNG32:OUT.png && heif-enc -q 90 OUT.png -o OUT",
     PixelLayout::rgba8, heif_cut},
    {"deep.heic", "convert {opaque} -depth 16 OUT.png && heif-enc -b 10 -q 90 OUT.png -o OUT",
     PixelLayout::rgb8, heif_cut},
    {"camera.hif", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8, heif_cut},
    {"still.heif", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8, heif_cut},
    {"rgb.avif", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8, heif_cut},
    {"rgba.avif", "convert {alpha} -depth 8 PNG32:OUT.png && heif-enc -q 90 OUT.png -o OUT",
     PixelLayout::rgba8, heif_cut},
};

using Placeholders = std::vector<std::pair<std::string, std::string>>;
const Placeholders pictures = {{"{opaque}", opaque_source}, {"{alpha}", alpha_source}};

// The tool runs that `commands` (as in FormatCase) stands for, writing `out`.
std::vector<std::vector<std::string>> runs_of(const std::string& commands, const std::string& out,
                                              const Placeholders& placeholders) {
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream words(commands);
    for (std::string word; words >> word;) {
        const auto placeholder = std::find_if(placeholders.begin(), placeholders.end(),
                                              [&word](const auto& p) { return p.first == word; });
        if (word == "&&") {
            runs.emplace_back();
        } else if (placeholder != placeholders.end()) {
            std::istringstream source(placeholder->second);
            for (std::string w; source >> w;) runs.back().push_back(w);
        } else {
            for (auto at = word.find("OUT"); at != std::string::npos; at = word.find("OUT", at + out.size()))
                word.replace(at, 3, out);
            runs.back().push_back(word);
        }
    }
    return runs;
}

void run_all(const std::string& commands, const std::string& out, const Placeholders& placeholders = pictures) {
    for (const auto& run : runs_of(commands, out, placeholders)) ASSERT_TRUE(test::run_tool(run));
}

void make_fixture(const FormatCase& c, const std::string& path) {
    if (*c.commands != '\0') return run_all(c.commands, path);
    const std::string name = c.file;
    if (name.ends_with(".gif")) return test::write_file(path, gradient_gif());
    const bool alpha = name.starts_with("rgba");
    if (name.ends_with(".qoi")) {
        const std::uint8_t colour[4] = {200, 100, 50, 128};
        return test::write_file(path, qoi_file(40, 30, alpha ? 4 : 3, colour));
    }
    const int channels = alpha ? 4 : 3;
    std::vector<float> samples(40 * 30 * channels, 0.5f);
    const char* error = nullptr;
    ASSERT_EQ(SaveEXR(samples.data(), 40, 30, channels, 1, path.c_str(), &error), TINYEXR_SUCCESS)
        << (error ? error : "");
}

class FormatLibrary : public ::testing::Test {
protected:
    // Made once for all tests: ImageMagick is the slow part.
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        for (const FormatCase& c : format_cases) make_fixture(c, *folder_ / c.file);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string path(const std::string& file) { return *folder_ / file; }
    static TempDir* folder_;
};
TempDir* FormatLibrary::folder_ = nullptr;

TEST_F(FormatLibrary, EveryFormatDecodesInItsLayoutAndSize) {
    for (const FormatCase& c : format_cases) {
        SCOPED_TRACE(c.file);
        Image image;
        ASSERT_NO_THROW(decode_file(path(c.file), image));
        EXPECT_EQ(image.width, 40u);
        EXPECT_EQ(image.height, 30u);
        EXPECT_STREQ(layout_name(image.layout), layout_name(c.layout));
        EXPECT_EQ(image.samples.size(), image.byte_size());
    }
}

TEST_F(FormatLibrary, DecodesTheColoursOfTheFile) {
    // The gradient runs from red at the top to blue at the bottom, in every file format.
    for (const char* file : {"rgb.tif", "rgba.tif", "tiled.tif", "palette.tif", "rgba16.tif", "rgb.tga", "rle.tga",
                             "rgb.bmp", "rgba.bmp", "palette.BMP", "sky.hdr", "still.gif", "lossless.webp", "rgb.heic",
                             "rgba.heic", "deep.heic", "rgb.avif", "rgba.avif"}) {
        SCOPED_TRACE(file);
        Image image;
        ASSERT_NO_THROW(decode_file(path(file), image));
        const std::vector<int> top = pixel_at(image, 20, 0);
        const std::vector<int> bottom = pixel_at(image, 20, 29);
        EXPECT_GT(top[0], 230);
        EXPECT_LT(top[2], 25);
        EXPECT_LT(bottom[0], 25);
        EXPECT_GT(bottom[2], 230);
    }
}

TEST_F(FormatLibrary, GreyFilesGiveEqualChannels) {
    for (const char* file : {"grey16.tif", "grey.tga"}) {
        SCOPED_TRACE(file);
        Image grey;
        ASSERT_NO_THROW(decode_file(path(file), grey));
        for (std::uint32_t y : {3u, 15u, 27u}) {
            const std::vector<int> p = pixel_at(grey, 3, y);
            EXPECT_EQ(p[0], p[1]) << "row " << y;
            EXPECT_EQ(p[1], p[2]) << "row " << y;
        }
    }
}

// A grey JPEG becomes RGB with its grey value in every channel. Blocks of 8 × 8 pixels of one
// value each, stored at quality 100, decode to exactly those values.
TEST(FormatLibraryGreyJpeg, EveryChannelHoldsTheGreyValue) {
    TempDir dir;
    const auto grey_at = [](std::uint32_t x, std::uint32_t y) { return std::uint8_t(7 + 20 * (x / 8) + 55 * (y / 8)); };
    std::string pgm = "P5 40 30 255\n";
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) pgm += char(grey_at(x, y));
    test::write_file(dir / "blocks.pgm", pgm);
    ASSERT_TRUE(test::convert({dir / "blocks.pgm", "-quality", "100", dir / "blocks.jpg"}));
    const std::string jpeg = test::read_file(dir / "blocks.jpg");
    const auto frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    ASSERT_EQ(jpeg[frame + 9], 1) << "the JPEG should have one component";

    Image image;
    ASSERT_NO_THROW(decode_file(dir / "blocks.jpg", image));
    ASSERT_EQ(image.layout, PixelLayout::rgb8);
    ASSERT_EQ(image.width, 40u);
    ASSERT_EQ(image.height, 30u);
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            const std::vector<int> p = pixel_at(image, x, y);
            const int grey = grey_at(x, y);
            ASSERT_EQ(p, (std::vector<int>{grey, grey, grey})) << "at " << x << "," << y;
        }

    // Resampled while it is decoded, it stays grey.
    Scratch scratch;
    const Image& fitted = test::decode_file_fitted(dir / "blocks.jpg", 25, scratch);
    ASSERT_TRUE(&fitted == &scratch.resized);
    ASSERT_EQ(fitted.layout, PixelLayout::rgb8);
    for (std::uint32_t y = 0; y < fitted.height; ++y)
        for (std::uint32_t x = 0; x < fitted.width; ++x) {
            const std::vector<int> p = pixel_at(fitted, x, y);
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "at " << x << "," << y;
        }
}

// Radiance pixels with a spread of exponents (zero too) and mantissas, as raw RGBE bytes.
std::string rgbe_pixels(std::size_t count, unsigned seed) {
    std::string pixels;
    for (std::size_t i = 0; i < count; ++i, seed = seed * 1103515245u + 12345u) {
        for (int c = 0; c < 3; ++c) pixels += char(seed >> (8 + 8 * c));
        pixels += char(i % 7 == 0 ? 0 : 118 + seed % 20);
    }
    return pixels;
}

std::string hdr_header(int width, int height) {
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

// The levels are stb_image's own, whichever way the file stores its scanlines.
TEST_F(FormatLibrary, HdrLevelsAreThoseOfStbImagesOwnConversion) {
    TempDir dir;
    // Values from 0 to 3: the curve, and the clamping above 1; ImageMagick writes run-length rows.
    ASSERT_TRUE(test::convert({"-size", "64x256", "gradient:black-white", "-evaluate", "multiply", "3", dir / "bright.hdr"}));
    // Narrower than 8 pixels: never run-length encoded.
    test::write_file(dir / "narrow.hdr", hdr_header(5, 9) + rgbe_pixels(45, 1));
    // Wide enough for runs, but stored flat: the whole picture is read flat.
    test::write_file(dir / "flat.hdr", hdr_header(16, 4) + std::string("\x80\x10\x20\x85") + rgbe_pixels(63, 2));
    // One run-length row (a literal of 12, a run of 4 per component), then flat pixels: stb_image
    // starts again from the first pixel and reads the whole picture flat.
    std::string row("\x02\x02\x00\x10", 4);
    for (int c = 0; c < 4; ++c) row += "\x0c" + std::string(12, char(100 + c)) + std::string("\x84") + char(120 + c);
    test::write_file(dir / "mixed.hdr", hdr_header(16, 3) + row + "\x90" + rgbe_pixels(48, 3).substr(1));
    for (const char* name : {"bright.hdr", "narrow.hdr", "flat.hdr", "mixed.hdr"}) {
        SCOPED_TRACE(name);
        Image image;
        ASSERT_NO_THROW(decode_file(dir / name, image));
        int width = 0, height = 0, channels = 0;
        std::unique_ptr<stbi_uc, void (*)(void*)> expected(
            stbi_load((dir / name).c_str(), &width, &height, &channels, 3), stbi_image_free);
        ASSERT_TRUE(expected);
        ASSERT_EQ(image.byte_size(), std::size_t(width) * height * 3);
        EXPECT_EQ(std::memcmp(image.samples.data(), expected.get(), image.byte_size()), 0);
    }
}

TEST_F(FormatLibrary, HalfTransparentPixelsKeepTheirColour) {
    TempDir dir;
    // Commands as in FormatCase; {colour} is the colour (200, 100, 50) at alpha 0.5.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"unassociated.tif", "convert {colour} -depth 8 OUT"},
        {"associated.tif", "convert {colour} -depth 8 -define tiff:alpha=associated OUT"},
        {"sixteen.tif", "convert {colour} -depth 16 OUT"},
        {"straight.tga", "convert {colour} OUT"},
        {"straight.bmp", "convert {colour} -define bmp:format=bmp4 OUT"},
        {"lossless.webp", "convert {colour} OUT.png && cwebp -quiet -lossless -exact OUT.png -o OUT"},
        {"straight.heic", "convert {colour} PNG32:OUT.png && heif-enc -q 95 OUT.png -o OUT"},
        {"straight.avif", "convert {colour} PNG32:OUT.png && heif-enc -q 95 OUT.png -o OUT"},
        // The same colour stored premultiplied, (100, 50, 25) at alpha 0.5, and marked so.
        {"premultiplied.heic", "convert -size 8x8 xc:rgba(100,50,25,0.5) PNG32:OUT.png && "
                               "heif-enc -q 95 --premultiplied-alpha OUT.png -o OUT"},
    };
    const std::uint8_t qoi_colour[4] = {200, 100, 50, 128};
    test::write_file(dir / "straight.qoi", qoi_file(8, 8, 4, qoi_colour));
    for (const auto& [file, commands] : files) run_all(commands, dir / file, {{"{colour}", "-size 8x8 xc:rgba(200,100,50,0.5)"}});
    for (const char* file : {"unassociated.tif", "associated.tif", "sixteen.tif", "straight.tga", "straight.bmp",
                             "lossless.webp", "straight.qoi", "straight.heic", "straight.avif", "premultiplied.heic"}) {
        SCOPED_TRACE(file);
        Image image;
        ASSERT_NO_THROW(decode_file(dir / file, image));
        ASSERT_EQ(image.layout, PixelLayout::rgba8);
        const std::vector<int> p = pixel_at(image, 4, 4);
        // Premultiplied samples would be about half of these.
        EXPECT_NEAR(p[0], 200, 2);
        EXPECT_NEAR(p[1], 100, 2);
        EXPECT_NEAR(p[2], 50, 2);
        EXPECT_NEAR(p[3], 128, 1);
    }
}

TEST_F(FormatLibrary, AnimationsGiveTheirFirstFrameOnTheFullCanvas) {
    TempDir dir;
    // The first frame, red, covers 20 × 10 pixels at (10, 5) of a 40 × 30 canvas whose
    // background colour is green, and is shown for a tenth of a second; the second frame is blue
    // and covers everything.
    const test::GifImage red = test::GifImage(10, 5, 20, 10, std::vector<std::uint8_t>(200, 1)).with(test::Control(10));
    const test::GifImage blue(0, 0, 40, 30, std::vector<std::uint8_t>(1200, 3));
    test::write_file(dir / "anim.gif",
                     test::gif_file(40, 30, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {red, blue}, true, 2));
    // The same in WebP (whose offsets are even): red 20 × 10 at (10, 4), then blue over all.
    ASSERT_TRUE(test::convert({"-size", "20x10", "xc:red", dir / "red.png"}));
    ASSERT_TRUE(test::convert({"-size", "40x30", "xc:blue", dir / "blue.png"}));
    ASSERT_TRUE(test::run_tool({"cwebp", "-quiet", "-lossless", dir / "red.png", "-o", dir / "red.webp"}));
    ASSERT_TRUE(test::run_tool({"cwebp", "-quiet", "-lossless", dir / "blue.png", "-o", dir / "blue.webp"}));
    ASSERT_TRUE(test::run_tool({"webpmux", "-frame", dir / "red.webp", "+100+10+4", "-frame", dir / "blue.webp", "+100+0+0",
                                "-bgcolor", "255,0,255,0", "-loop", "0", "-o", dir / "anim.webp"}));

    for (const auto& [file, top] : {std::pair{"anim.gif", 5u}, std::pair{"anim.webp", 4u}}) {
        SCOPED_TRACE(file);
        Image image;
        ASSERT_NO_THROW(decode_file(dir / file, image));
        ASSERT_EQ(image.layout, PixelLayout::rgba8);
        ASSERT_EQ(image.width, 40u);
        ASSERT_EQ(image.height, 30u);
        for (std::uint32_t y = 0; y < 30; ++y)
            for (std::uint32_t x = 0; x < 40; ++x) {
                const bool covered = x >= 10 && x < 30 && y >= top && y < top + 10;
                const std::vector<int> p = pixel_at(image, x, y);
                const std::vector<int> expected = covered ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 0, 0};
                ASSERT_EQ(p, expected) << "at " << x << "," << y;
            }
    }
}

TEST_F(FormatLibrary, CutFilesFailWithTheDecodersReason) {
    TempDir dir;
    for (const FormatCase& c : format_cases) {
        SCOPED_TRACE(c.file);
        const std::string whole = test::read_file(path(c.file));
        for (std::size_t length : {whole.size() / 2, std::size_t(10)}) {
            SCOPED_TRACE(length);
            test::write_file(dir / c.file, whole.substr(0, length));
            const std::string reason = decode_error(dir / c.file);
            const std::string expected = length == 10 ? c.cut.first_10_bytes : c.cut.half;
            EXPECT_TRUE(reason.starts_with(expected)) << reason << "\nshould begin with\n" << expected;
        }
    }
}

TEST_F(FormatLibrary, DamagedFilesDecodeOrFailButNeverCrash) {
    std::uint32_t random = 12345;
    auto next = [&random] { return random = random * 1664525u + 1013904223u; };
    for (const FormatCase& c : format_cases) {
        SCOPED_TRACE(c.file);
        const std::string whole = test::read_file(path(c.file));
        for (int round = 0; round < 100; ++round) {
            std::string damaged = whole;
            // Mostly the headers, where the sizes and offsets are.
            for (int hit = 0; hit < 1 + round % 3; ++hit) {
                const std::size_t span = round % 2 ? damaged.size() : std::min<std::size_t>(damaged.size(), 64);
                damaged[next() % span] = char(round % 5 == 0 ? 0xFF : next() >> 24);
            }
            Image image;
            try {
                // The decoder that the extension picks, on the bytes in memory.
                decode_bytes(FileBytes(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size()), c.file, image);
                EXPECT_EQ(image.samples.size(), image.byte_size());
            } catch (const ImagingError&) {
            }
        }
    }
}

TEST_F(FormatLibrary, ContentOfAnotherFormatFailsInTheDecoderOfTheExtension) {
    TempDir dir;
    test::write_png(dir / "picture.png", test::pattern(8, 8, 3));
    const std::string png = test::read_file(dir / "picture.png");
    for (const char* extension : {"tif", "tga", "bmp", "hdr", "gif", "webp", "qoi", "exr", "heic", "avif"}) {
        SCOPED_TRACE(extension);
        const std::string file = dir / (std::string("picture.") + extension);
        test::write_file(file, png);
        EXPECT_NE(decode_error(file), "(decoded without error)");
    }
    // And the other way round: a TIFF named .tga is not read as a TIFF.
    test::write_file(dir / "tiff.tga", test::read_file(path("rgb.tif")));
    EXPECT_NE(decode_error(dir / "tiff.tga"), "(decoded without error)");
}

// A camera folder holds archives too: a file whose extension picks no decoder is refused without
// being read, however large it is.
TEST(FormatChoice, UnknownExtensionIsRefusedBeforeTheFileIsRead) {
    TempDir dir;
    const std::string archive = dir / "holiday.zip";
    test::write_file(archive, "");
    std::filesystem::resize_file(archive, std::uintmax_t(1) << 30);  // sparse: takes no disk space
    SampleBuffer buffer;
    Image out;
    try {
        decode_picture(archive, "holiday.zip", out, buffer);
        ADD_FAILURE() << "decoded an archive";
    } catch (const ImagingError& error) {
        EXPECT_STREQ(error.what(), "unsupported picture format \"zip\"");
    }
    EXPECT_EQ(buffer.capacity(), 0u);
}

// Headers claiming 100000 × 100000 pixels (65535 where the format stores 16 bits, 16383 for
// WebP), with nothing behind them: refused by the size limit before anything large is allocated.

std::string huge_tiff() {
    return test::tiff_block({{256, 4, 1, {100000}}, {257, 4, 1, {100000}}, {258, 3, 1, {8}}, {259, 3, 1, {1}},
                             {262, 3, 1, {2}}, {273, 4, 1, {8}}, {277, 3, 1, {3}}, {278, 4, 1, {100000}},
                             {279, 4, 1, {0xFFFFFFF0u}}});
}

std::string huge_bmp() {
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(100000) + le32(100000) + le16(1) + le16(24) + le32(0) +
           le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
}

std::string huge_tga() {
    return std::string("\0\0\2", 3) + std::string(9, '\0') + le16(65535) + le16(65535) + char(24) + char(0x20);
}

std::string huge_gif() { return "GIF89a" + le16(65535) + le16(65535) + std::string(3, '\0') + "," + std::string(9, '\0'); }

std::string huge_webp() {
    // A VP8X header: flags, then canvas width and height less one, 24 bits each.
    const std::string vp8x = std::string(4, '\0') + std::string("\xFE\x3F\0\xFE\x3F\0", 6);
    std::string body = "WEBPVP8X" + le32(10) + vp8x;
    // The RIFF size counts frame data that the file no longer holds.
    return "RIFF" + le32(std::uint32_t(body.size() + 100000)) + body;
}

TEST(FormatLibraryLimits, HugeHeadersAreRefusedBeforeDecoding) {
    TempDir dir;
    const std::uint8_t grey[4] = {1, 2, 3, 4};
    std::string qoi = qoi_file(1, 1, 3, grey);
    qoi.replace(4, 8, be32(100000) + be32(100000));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"huge.tif", huge_tiff()},
        {"huge.bmp", huge_bmp()},
        {"huge.tga", huge_tga()},
        {"huge.gif", huge_gif()},
        {"huge.qoi", qoi},
        {"huge.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n"},
        {"huge.webp", huge_webp()},
    };
    for (const auto& [file, bytes] : files) {
        SCOPED_TRACE(file);
        test::write_file(dir / file, bytes);
        EXPECT_NE(decode_error(dir / file).find("would take more than 512 MiB"), std::string::npos)
            << decode_error(dir / file);
    }
}

TEST(FormatLibraryLimits, HugeExrDataWindowIsRefusedBeforeDecoding) {
    TempDir dir;
    std::vector<float> samples(4 * 4 * 3, 0.25f);
    const char* error = nullptr;
    ASSERT_EQ(SaveEXR(samples.data(), 4, 4, 3, 0, (dir / "small.exr").c_str(), &error), TINYEXR_SUCCESS);
    // Widen the data window (four 32-bit integers after its name and type) to 100000 × 100000.
    std::string exr = test::read_file(dir / "small.exr");
    const auto at = exr.find(std::string("dataWindow\0box2i\0", 17));
    ASSERT_NE(at, std::string::npos);
    exr.replace(at + 17 + 4 + 8, 8, le32(99999) + le32(99999));
    test::write_file(dir / "huge.exr", exr);
    EXPECT_NE(decode_error(dir / "huge.exr").find("would take more than 512 MiB"), std::string::npos)
        << decode_error(dir / "huge.exr");
}

// Every format through mosaiko-cli: the cases of the table above, and a file for each of our own
// readers (PNM, ICO, DDS, farbfeld) written here byte by byte, each under a stem of its own.
// A file with the thumbnail it gives at the default bound (500) and at a bound of 20, or, when it
// is broken, what the reason it fails with holds.
struct CliCase {
    std::string file;
    std::string bytes;
    test::WebPSize at_default, at_20;
    const char* failure = nullptr;
};

std::string raw_samples(std::size_t count) {
    std::string samples(count, '\0');
    for (std::size_t i = 0; i < count; ++i) samples[i] = char(i * 7 % 251);
    return samples;
}

// Every block red and blue, with mixed indices.
std::string dxt1_texture(std::uint32_t width, std::uint32_t height) {
    using namespace test::dds;
    std::string blocks;
    for (std::uint32_t i = 0; i < (width + 3) / 4 * ((height + 3) / 4); ++i)
        blocks += colour_block(red565, blue565, "\x1B\x1B\x1B\x1B");
    return test::dds_file(width, height, compressed("DXT1"), blocks);
}

std::vector<CliCase> own_reader_cases() {
    return {
        {"photo.ppm", "P6\n40 30\n255\n" + raw_samples(40 * 30 * 3), {500, 375}, {20, 15}},
        {"tall.pam", "P7\nWIDTH 30\nHEIGHT 40\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + raw_samples(30 * 40 * 4),
         {375, 500}, {15, 20}},
        {"wide.PBM", "P4 16 8\n" + raw_samples(2 * 8), {500, 250}, {20, 10}},
        {"deep.pgm", "P5 12 6 65535\n" + raw_samples(12 * 6 * 2), {500, 250}, {20, 10}},
        // 32-bit, opaque grey.
        {"icon.ico", test::ico_file({test::dib_bytes(test::solid_dib(16, 32, 0xFF808080))}), {500, 500}, {20, 20}},
        {"texture.dds", dxt1_texture(8, 4), {500, 250}, {20, 10}},
        {"samples.ff", "farbfeld" + be32(4) + be32(4) + raw_samples(4 * 4 * 8), {500, 500}, {20, 20}},
        {"cut.dds", dxt1_texture(8, 8).substr(0, 140), {}, {}, "DDS: the file holds"},
    };
}

std::string stem_of(const std::string& file) { return file.substr(0, file.rfind('.')); }

// Two runs over one source folder. The first holds only files that decode and uses the default
// bound: it must succeed. The broken files then join them for a run at a bound of 20: it fails,
// yet every other file still gets its thumbnail, and each broken one leaves an empty thumbnail and
// says why on its own line.
TEST_F(FormatLibrary, EveryFormatMakesAThumbnailThroughTheCommandLine) {
    std::vector<CliCase> cases;
    for (const FormatCase& c : format_cases) {  // every one 40 × 30
        std::string stem = c.file;
        std::replace(stem.begin(), stem.end(), '.', '_');
        cases.push_back({stem + "." + extension_of(c.file), test::read_file(path(c.file)), {500, 375}, {20, 15}});
    }
    for (CliCase& c : own_reader_cases()) cases.push_back(std::move(c));

    TempDir root;
    const std::string source = root.folder("source"), whole = root.folder("whole"), mixed = root.folder("mixed");
    for (const CliCase& c : cases)
        if (c.failure == nullptr) test::write_file(source + "/" + c.file, c.bytes);
    const test::CliRun whole_run = test::run_cli({"--no-progress", source, whole});
    EXPECT_EQ(whole_run.exit_status, 0) << whole_run.err;
    for (const CliCase& c : cases) {
        if (c.failure != nullptr) continue;
        EXPECT_EQ(test::webp_size(whole + "/prev/" + stem_of(c.file) + ".webp"), c.at_default) << c.file;
    }

    for (const CliCase& c : cases)
        if (c.failure != nullptr) test::write_file(source + "/" + c.file, c.bytes);
    const test::CliRun mixed_run = test::run_cli({"--no-progress", "--thumbnail-size", "20", source, mixed});
    EXPECT_EQ(mixed_run.exit_status, 1) << mixed_run.err;
    for (const CliCase& c : cases) {
        const std::string stem = stem_of(c.file), thumbnail = mixed + "/prev/" + stem + ".webp";
        if (c.failure == nullptr) {
            EXPECT_EQ(test::webp_size(thumbnail), c.at_20) << c.file;
            continue;
        }
        EXPECT_EQ(test::read_file(thumbnail), "") << c.file;
        bool found = false;
        for (const std::string& line : test::lines_of(mixed_run.err))
            if (line.find("/" + stem + ".") != std::string::npos) found = found || line.find(c.failure) != std::string::npos;
        EXPECT_TRUE(found) << c.file << " should fail with " << c.failure << ":\n" << mixed_run.err;
    }
}

// OpenEXR's linear light becomes 8-bit sRGB through the sRGB curve, clamped to 0 … 1; alpha is
// clamped and scaled linearly, and the colour, premultiplied in the file, comes out straight.
struct ExrCase {
    const char* name;
    int channels;  // 3: RGB, 4: RGBA
    std::array<float, 4> linear;
    std::array<int, 4> expected;  // the fourth only with alpha
};

const ExrCase exr_cases[] = {
    {"0 is black, 1 is white, 0.5 is 188", 3, {0.0f, 1.0f, 0.5f}, {0, 255, 188}},
    {"mid grey and the upper curve", 3, {0.18f, 0.05f, 0.9f}, {118, 63, 243}},
    {"the linear toe, 12.92 × v", 3, {0.001f, 0.002f, 0.0031308f}, {3, 7, 10}},
    {"above 1 clamps to white, below 0 to black", 3, {4.0f, -1.0f, INFINITY}, {255, 0, 255}},
    {"not a number is black", 3, {NAN, 0.1f, 0.2f}, {0, 89, 124}},
    {"opaque", 4, {0.5f, 0.18f, 0.0f, 1.0f}, {188, 118, 0, 255}},
    {"half transparent: premultiplied 0.25 is straight 0.5", 4, {0.25f, 0.09f, 0.0f, 0.5f}, {188, 118, 0, 128}},
    {"a quarter: alpha scaled linearly, colour clamped after division", 4, {1.0f, 0.05f, 0.0f, 0.25f}, {255, 124, 0, 64}},
    {"fully transparent", 4, {0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
    {"alpha above 1 clamps and leaves the colour", 4, {0.5f, 0.1f, 0.0f, 2.0f}, {188, 89, 0, 255}},
    {"alpha below 0 is 0 and leaves the colour", 4, {0.5f, 0.1f, 0.0f, -0.5f}, {188, 89, 0, 0}},
};

TEST(FormatLibraryExr, LinearLightBecomesSrgb) {
    TempDir dir;
    for (const ExrCase& c : exr_cases) {
        SCOPED_TRACE(c.name);
        // 2 × 1 pixels of the same value, stored as 32-bit floats.
        std::vector<float> samples;
        for (int x = 0; x < 2; ++x) samples.insert(samples.end(), c.linear.begin(), c.linear.begin() + c.channels);
        const std::string file = dir / "case.exr";
        const char* error = nullptr;
        ASSERT_EQ(SaveEXR(samples.data(), 2, 1, c.channels, 0, file.c_str(), &error), TINYEXR_SUCCESS)
            << (error ? error : "");
        Image image;
        ASSERT_NO_THROW(decode_file(file, image));
        ASSERT_EQ(image.layout, c.channels == 4 ? PixelLayout::rgba8 : PixelLayout::rgb8);
        for (std::uint32_t x = 0; x < 2; ++x) {
            const std::vector<int> p = pixel_at(image, x, 0);
            EXPECT_EQ(p, std::vector<int>(c.expected.begin(), c.expected.begin() + c.channels));
        }
    }
}

// A HEIC file written through libheif's API, for what heif-enc cannot write: the container's
// orientation (irot and imir boxes) and an EXIF block. `orientation` counts as EXIF's does.
void write_heic(const std::string& path, const test::Pixels& stored, int orientation, const std::string& exif) {
    const auto ok = [](heif_error error) { return error.code == heif_error_Ok ? std::string() : std::string(error.message); };
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(ok(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder)), "");
    ASSERT_EQ(ok(heif_encoder_set_lossy_quality(encoder, 95)), "");
    heif_image* image = nullptr;
    const int width = int(stored.width), height = int(stored.height);
    ASSERT_EQ(ok(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)), "");
    ASSERT_EQ(ok(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8)), "");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + std::size_t(y) * stride, stored.samples.data() + std::size_t(y) * width * 3, std::size_t(width) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(ok(heif_context_encode_image(context, image, encoder, options, &handle)), "");
    if (!exif.empty()) {
        ASSERT_EQ(ok(heif_context_add_exif_metadata(context, handle, exif.data(), int(exif.size()))), "");
    }
    ASSERT_EQ(ok(heif_context_write_to_file(context, path.c_str())), "");
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

// The colours of the four quadrants, from the top left, as the picture is shown.
using Quadrants = std::array<std::array<int, 3>, 4>;
constexpr std::array<int, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

struct TurnCase {
    const char* name;
    int irot_imir;  // the container's orientation, as EXIF counts
    int exif;       // an EXIF orientation beside it, 0: none
    std::uint32_t width, height;
    Quadrants shown;
};

// Stored 64 × 32: red, green on top; blue, white below.
const TurnCase turn_cases[] = {
    {"as stored", 1, 0, 64, 32, {red, green, blue, white}},
    {"mirrored (imir)", 2, 0, 64, 32, {green, red, white, blue}},
    {"half a turn (irot)", 3, 0, 64, 32, {white, blue, green, red}},
    {"a quarter turn clockwise (irot)", 6, 0, 32, 64, {blue, red, white, green}},
    {"three quarters clockwise (irot)", 8, 0, 32, 64, {green, white, red, blue}},
    {"EXIF alone says a quarter turn: not turned", 1, 6, 64, 32, {red, green, blue, white}},
    {"irot and EXIF both say a quarter turn: turned once", 6, 6, 32, 64, {blue, red, white, green}},
};

TEST(FormatLibraryHeif, TurnedAndMirroredByTheContainerNotByExif) {
    TempDir dir;
    test::Pixels stored{64, 32, 3, std::vector<std::uint8_t>(64 * 32 * 3)};
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::array<int, 3>& colour = y < 16 ? (x < 32 ? red : green) : (x < 32 ? blue : white);
            for (int c = 0; c < 3; ++c) stored.samples[(y * 64 + x) * 3 + c] = std::uint8_t(colour[c]);
        }
    for (const TurnCase& c : turn_cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "turned.heic";
        write_heic(file, stored, c.irot_imir, c.exif != 0 ? test::exif_with_orientation(std::uint16_t(c.exif)) : "");
        Image image;
        ASSERT_NO_THROW(decode_file(file, image));
        ASSERT_EQ(image.layout, PixelLayout::rgb8);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        const std::uint32_t w = c.width, h = c.height;
        const std::array<std::pair<std::uint32_t, std::uint32_t>, 4> centres{
            {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}};
        for (int q = 0; q < 4; ++q) {
            const std::vector<int> p = pixel_at(image, centres[q].first, centres[q].second);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(p[ch], c.shown[q][ch], 40) << "quadrant " << q << ", channel " << ch;
        }
    }
}

// A 10-bit HEIC comes out in 8 bits with the colours of the 8-bit one.
TEST_F(FormatLibrary, TenBitHeicComesOutIn8Bits) {
    const std::string deep = test::read_file(path("deep.heic"));
    heif_context* context = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_memory_without_copy(context, deep.data(), deep.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_luma_bits_per_pixel(handle), 10) << "the fixture should be a 10-bit picture";
    heif_image_handle_release(handle);
    heif_context_free(context);

    Image ten, eight;
    ASSERT_NO_THROW(decode_file(path("deep.heic"), ten));
    ASSERT_NO_THROW(decode_file(path("rgb.heic"), eight));
    ASSERT_EQ(ten.layout, PixelLayout::rgb8);
    ASSERT_EQ(ten.byte_size(), eight.byte_size());
    for (std::size_t i = 0; i < ten.byte_size(); ++i)
        ASSERT_NEAR(ten.samples.data()[i], eight.samples.data()[i], 16) << "sample " << i;
}

// A damaged file fails with libheif's own reason; one that is no HEIF file fails on its head.
TEST_F(FormatLibrary, BrokenHeifFilesFailWithTheReason) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> cases;  // file, what the reason must hold
    for (const char* file : {"rgb.heic", "rgba.avif"}) {
        const std::string whole = test::read_file(path(file));
        const std::string extension = extension_of(file);
        cases.push_back({"end-cut." + extension, whole.substr(0, whole.size() - 10)});
        cases.push_back({"half." + extension, whole.substr(0, whole.size() / 2)});
        cases.push_back({"ftyp-only." + extension, whole.substr(0, 40)});
    }
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::write_file(dir / name, bytes);
        const std::string reason = decode_error(dir / name);
        EXPECT_EQ(reason.rfind("HEIF: cannot ", 0), 0u) << reason;
        EXPECT_NE(reason.find("Invalid input"), std::string::npos) << reason;  // libheif's words
    }
    const std::vector<std::pair<std::string, std::string>> foreign = {
        {"png.heic", "\x89PNG\r\n\x1a\n" + std::string(40, '\0')},
        {"film.avif", std::string("\0\0\0\x18" "ftypisom\0\0\0\0isommp41", 24) + std::string(40, '\0')},
    };
    for (const auto& [name, bytes] : foreign) {
        SCOPED_TRACE(name);
        test::write_file(dir / name, bytes);
        EXPECT_EQ(decode_error(dir / name).rfind("HEIF: not a HEIF or AVIF file", 0), 0u) << decode_error(dir / name);
    }
}

// A picture whose ispe box says 30000 × 30000 (libheif itself takes up to 32768 on a side) is
// refused by the size limit before anything is decoded. heif-enc writes the picture as a grid of
// one larger tile, cropped: the primary picture's ispe box is the last one.
TEST_F(FormatLibrary, HugeHeifIsRefusedBeforeDecoding) {
    TempDir dir;
    std::string heic = test::read_file(path("rgb.heic"));
    const auto at = heic.rfind("ispe");
    ASSERT_NE(at, std::string::npos);
    heic.replace(at + 8, 8, be32(30000) + be32(30000));  // after the version and flags
    test::write_file(dir / "huge.heic", heic);
    const std::string reason = decode_error(dir / "huge.heic");
    EXPECT_EQ(reason.rfind("HEIF: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("would take more than 512 MiB"), std::string::npos) << reason;
}

// heif-enc writes a 40 × 30 picture as a grid of one 64 × 64 tile, cropped to the output size of
// the grid box (in idat: version, flags, rows and columns less one, then 16-bit width and height).
// A grid box asking for 20000 × 20000 behind the 40 × 30 picture is refused by libheif's limit,
// which the decoder sets from the picture's size, before the canvas is allocated.
TEST_F(FormatLibrary, HeifGridLargerThanItsPictureIsRefused) {
    TempDir dir;
    std::string heic = test::read_file(path("rgb.heic"));
    const auto at = heic.find("idat");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(heic.substr(at + 4, 8), std::string("\0\0\0\0\0\x28\0\x1e", 8)) << "a one-tile 40 × 30 grid";
    heic.replace(at + 8, 4, std::string("\x4e\x20\x4e\x20", 4));
    test::write_file(dir / "grid.heic", heic);
    const std::string reason = decode_error(dir / "grid.heic");
    EXPECT_EQ(reason.rfind("HEIF: cannot read the pixels: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("Security limit exceeded"), std::string::npos) << reason;
}

}  // namespace
}  // namespace mosaiko

namespace mosaiko {
namespace {

// Tiled OpenEXR files: well-formed ones (one level, mipmaps) decode; one whose tile table leads
// outside the file, which made tinyexr read far past it, is refused with the reason.
TEST(FormatLibraryExrTiles, WellFormedTablesDecodeAndDamagedOnesAreRefused) {
    test::TempDir dir;
    ASSERT_TRUE(test::run_tool({"python3", MOSAIKO_HANDMADE_SEEDS, dir.path().string()}));
    for (const char* name : {"tiled.exr", "tiled-mipmap.exr"}) {
        SCOPED_TRACE(name);
        Image image;
        EXPECT_NO_THROW(decode_file(dir / ("fuzz_exr/" + std::string(name)), image));
        EXPECT_GT(image.width, 0u);
    }
    EXPECT_NE(decode_error(std::string(MOSAIKO_FUZZ_REGRESSIONS) + "/fuzz_exr/tile-table-leading-outside-the-file.exr")
                  .find("EXR: corrupt tile table"),
              std::string::npos);
}

// tinyexr reads a line order other than increasing Y as if it turned the picture upside down: a
// scanline file came out upside down, and a tiled one kept rows unwritten, so its thumbnail showed
// whatever the memory held before. Both are refused with the reason.
TEST(FormatLibraryExr, LineOrdersOtherThanIncreasingAreRefused) {
    test::TempDir dir;
    ASSERT_TRUE(test::run_tool({"python3", MOSAIKO_HANDMADE_SEEDS, dir.path().string()}));
    const std::string attribute("lineOrder\0lineOrder\0\x01\0\0\0", 24);
    for (const char* name : {"rgb-half-none.exr", "tiled.exr", "tiled-mipmap.exr"}) {
        for (char order : {'\1', '\2'}) {
            SCOPED_TRACE(std::string(name) + " in line order " + std::to_string(int(order)));
            std::string file = test::read_file(dir / ("fuzz_exr/" + std::string(name)));
            const std::size_t at = file.find(attribute);
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(file[at + attribute.size()], '\0') << "written in increasing order";
            file[at + attribute.size()] = order;
            test::write_file(dir / "ordered.exr", file);
            EXPECT_EQ(decode_error(dir / "ordered.exr"), "EXR: files stored in another line order than increasing Y (order " +
                                                             std::to_string(int(order)) + ") are not supported");
        }
    }
}

// A damaged JPEG-compressed TIFF whose header claims 255 columns for a JPEG strip 16 wide: libtiff
// only warns, and leaves the rest of its strip buffer as the memory held before, which showed in
// the thumbnail (another picture's pixels, on a worker that decoded one). It is refused with the
// reason libtiff gives.
TEST(FormatLibraryTiff, JpegStripSmallerThanItsPlaceIsRefused) {
    EXPECT_EQ(decode_error(std::string(MOSAIKO_FUZZ_REGRESSIONS) + "/fuzz_tiff/jpeg-strip-smaller-than-its-place.tif"),
              "TIFF: cannot read row 0: JPEGPreDecode: Improper JPEG strip/tile size, expected 255x12, got 16x12");
}

}  // namespace
}  // namespace mosaiko
