// Every format the decoders built on libraries read (JPEG, TIFF, TGA, BMP, HDR, GIF, WebP, QOI,
// EXR and HEIF: HEIC, AVIF), through one table of files: size and layout, colours, cuts, damage,
// the wrong decoder, the size limit. Fixtures are made by ImageMagick, libwebp's tools, libheif's
// heif-enc or a few lines here; nothing is stored. Every format, our own readers' too, also goes
// through mosaiko-cli here, where the table's fixtures are at hand. What is one format's own is
// in that format's file (tiff_test.cpp, heif_test.cpp, exr_test.cpp, hdr_test.cpp, jpeg_test.cpp),
// which use the table's files through support/format_library.h.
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
#include "support/format_library.h"
#include "support/gif_file.h"
#include "support/ico_file.h"
#include "support/pixel_at.h"

namespace mosaiko {
namespace {

using test::be32;
using test::decode_error;
using test::decode_file;
using test::FormatLibrary;
using test::le16;
using test::le32;
using test::pixel_at;
using test::TempDir;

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
// Half of a 40 × 30 JPEG ends in its first row of blocks; one cut later shows (cut_short_test).
constexpr CutReasons jpeg_cut{"JPEG: the file is cut short before the first row of the picture",
                              "JPEG: the file is cut short before the first row of the picture"};
constexpr CutReasons tiff_cut{"TIFF: cannot read the file: TIFFFetchDirectory: Can not read TIFF directory",
                              "TIFF: cannot read the file: TIFFFetchDirectory: Can not read TIFF directory"};
constexpr CutReasons tga_cut{"TGA: the file is truncated", "TGA: the file is truncated"};
constexpr CutReasons bmp_cut{"BMP: the file is truncated", "BMP: not a BMP file"};
constexpr CutReasons hdr_cut{"HDR: the file is truncated", "HDR: not a Radiance file"};
// A GIF cut in its pixel data shows the rows that came, as browsers show it.
constexpr CutReasons gif_cut{"(decoded without error)", "GIF: the file is truncated"};
constexpr CutReasons webp_cut{"WebP: the file is truncated", "WebP: not a WebP file"};
constexpr CutReasons qoi_cut{"QOI: the file is truncated (no end marker)",
                             "QOI: the file is truncated (in the header)"};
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
    {"lossless.webp", "convert {alpha} OUT.png && cwebp -quiet -lossless -exact OUT.png -o OUT", PixelLayout::rgba8,
     webp_cut},
    {"rgb.qoi", "", PixelLayout::rgb8, qoi_cut},
    {"rgba.qoi", "", PixelLayout::rgba8, qoi_cut},
    {"rgb.exr", "", PixelLayout::rgb8, exr_cut},
    {"rgba.exr", "", PixelLayout::rgba8, exr_cut},
    // heif-enc reads 8-bit truecolour PNGs as they are (palette ones it misreads) and 16-bit ones at
    // the bit depth it is given.
    {"rgb.heic", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8,
     heif_cut},
    {"rgba.heic", "convert {alpha} -depth 8 PNG32:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgba8,
     heif_cut},
    {"deep.heic", "convert {opaque} -depth 16 OUT.png && heif-enc -b 10 -q 90 OUT.png -o OUT", PixelLayout::rgb8,
     heif_cut},
    {"camera.hif", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8,
     heif_cut},
    {"still.heif", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8,
     heif_cut},
    {"rgb.avif", "convert {opaque} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgb8,
     heif_cut},
    {"rgba.avif", "convert {alpha} -depth 8 PNG32:OUT.png && heif-enc -q 90 OUT.png -o OUT", PixelLayout::rgba8,
     heif_cut},
};

using Placeholders = std::vector<std::pair<std::string, std::string>>;
const Placeholders pictures = {{"{opaque}", opaque_source}, {"{alpha}", alpha_source}};

// The tool runs that `commands` (as in FormatCase) stands for, writing `out`.
std::vector<std::vector<std::string>> runs_of(const std::string& commands, const std::string& out,
                                              const Placeholders& placeholders) {
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream words(commands);
    for (std::string word; words >> word;) {
        const auto placeholder =
            std::find_if(placeholders.begin(), placeholders.end(), [&word](const auto& p) { return p.first == word; });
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

}  // namespace

// Made once for all tests: ImageMagick is the slow part.
void test::FormatLibrary::SetUpTestSuite() {
    folder_ = new TempDir;
    for (const FormatCase& c : format_cases) make_fixture(c, *folder_ / c.file);
}

void test::FormatLibrary::TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
}

std::string test::FormatLibrary::path(const std::string& file) { return *folder_ / file; }

TempDir* test::FormatLibrary::folder_ = nullptr;

namespace {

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
    for (const auto& [file, commands] : files)
        run_all(commands, dir / file, {{"{colour}", "-size 8x8 xc:rgba(200,100,50,0.5)"}});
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
    ASSERT_TRUE(test::run_tool({"webpmux", "-frame", dir / "red.webp", "+100+10+4", "-frame", dir / "blue.webp",
                                "+100+0+0", "-bgcolor", "255,0,255,0", "-loop", "0", "-o", dir / "anim.webp"}));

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
                const std::vector<int> expected = covered ? std::vector<int>{255, 0, 0, 255}
                                                          : std::vector<int>{0, 0, 0, 0};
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
                decode_bytes(FileBytes(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size()), c.file,
                             image);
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
    return test::tiff_block({{256, 4, 1, {100000}},
                             {257, 4, 1, {100000}},
                             {258, 3, 1, {8}},
                             {259, 3, 1, {1}},
                             {262, 3, 1, {2}},
                             {273, 4, 1, {8}},
                             {277, 3, 1, {3}},
                             {278, 4, 1, {100000}},
                             {279, 4, 1, {0xFFFFFFF0u}}});
}

std::string huge_bmp() {
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(100000) + le32(100000) + le16(1) + le16(24) + le32(0) +
           le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
}

std::string huge_tga() {
    return std::string("\0\0\2", 3) + std::string(9, '\0') + le16(65535) + le16(65535) + char(24) + char(0x20);
}

std::string huge_gif() {
    return "GIF89a" + le16(65535) + le16(65535) + std::string(3, '\0') + "," + std::string(9, '\0');
}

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
        {"huge.tif", huge_tiff()},  {"huge.bmp", huge_bmp()},
        {"huge.tga", huge_tga()},   {"huge.gif", huge_gif()},
        {"huge.qoi", qoi},          {"huge.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n"},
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
        {"tall.pam",
         "P7\nWIDTH 30\nHEIGHT 40\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + raw_samples(30 * 40 * 4),
         {375, 500},
         {15, 20}},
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
            if (line.find("/" + stem + ".") != std::string::npos)
                found = found || line.find(c.failure) != std::string::npos;
        EXPECT_TRUE(found) << c.file << " should fail with " << c.failure << ":\n" << mixed_run.err;
    }
}

}  // namespace
}  // namespace mosaiko
