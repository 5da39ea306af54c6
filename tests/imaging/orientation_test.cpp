// Upright pictures: the EXIF Orientation tag, the turning of samples, and thumbnails of turned
// JPEGs and TIFFs through the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/orientation.h"
#include "support/bytes.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

// An EXIF block holding one directory: Orientation plus an unrelated tag before it.
std::vector<std::uint8_t> exif_block(bool little, std::uint16_t orientation, bool with_prefix = true,
                                     std::uint16_t type = 3) {
    // The orientation's two bytes as a SHORT holds them, whatever `type` says.
    const std::string value = little ? test::le16(orientation) + test::le16(0)
                                     : test::be16(orientation) + test::be16(0);
    const std::string bytes = test::tiff_block({{0x010F, 2, 4, {}, std::string(4, '\0')}, {0x0112, type, 1, {}, value}},
                                               {}, little, with_prefix);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(ExifOrientation, ReadsTheTagInBothByteOrders) {
    for (bool little : {true, false})
        for (bool prefix : {true, false})
            for (std::uint16_t value = 1; value <= 8; ++value) {
                SCOPED_TRACE(std::to_string(little) + std::to_string(prefix) + std::to_string(value));
                EXPECT_EQ(exif_orientation(exif_block(little, value, prefix)), value);
            }
}

TEST(ExifOrientation, AnythingMalformedMeansUpright) {
    EXPECT_EQ(exif_orientation({}), 1);
    EXPECT_EQ(exif_orientation(exif_block(true, 9)), 1);
    EXPECT_EQ(exif_orientation(exif_block(false, 0)), 1);
    EXPECT_EQ(exif_orientation(exif_block(true, 6, true, 4)), 1);  // not a SHORT
    // Cut anywhere before the value: every read stays inside the block.
    const std::vector<std::uint8_t> whole = exif_block(true, 6);
    for (std::size_t length = 0; length + 4 < whole.size() - 4; ++length)
        EXPECT_EQ(exif_orientation({whole.data(), length}), 1) << length;
    // A directory offset or entry count pointing far past the end.
    std::vector<std::uint8_t> far = exif_block(true, 6);
    far[6 + 4] = 0xFF;
    far[6 + 7] = 0x7F;
    EXPECT_EQ(exif_orientation(far), 1);
    std::vector<std::uint8_t> many = exif_block(false, 6);
    many[6 + 8] = many[6 + 9] = 0xFF;
    std::vector<std::uint8_t> no_tag(many.begin(), many.begin() + 6 + 10 + 12);  // only the Make entry
    EXPECT_EQ(exif_orientation(no_tag), 1);
    std::vector<std::uint8_t> bad_magic = exif_block(true, 6);
    bad_magic[6 + 2] = 43;
    EXPECT_EQ(exif_orientation(bad_magic), 1);
}

// A w × h picture whose pixel (x, y) holds the bytes of its own index, `pixel` bytes each.
Image numbered(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
    Image image;
    image.allocate(w, h, layout);
    const std::size_t pixel = bytes_per_pixel(layout);
    for (std::uint32_t i = 0; i < w * h; ++i)
        for (std::size_t b = 0; b < pixel; ++b)
            image.samples.data()[i * pixel + b] = std::uint8_t(i * 7 + b * 31 + (i >> 8));
    return image;
}

// Where the pixel shown at (x, y) of the upright picture comes from in the stored one.
void stored_position(int orientation, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y,
                     std::uint32_t& sx, std::uint32_t& sy) {
    switch (orientation) {
    case 1:
        sx = x;
        sy = y;
        break;
    case 2:
        sx = w - 1 - x;
        sy = y;
        break;
    case 3:
        sx = w - 1 - x;
        sy = h - 1 - y;
        break;
    case 4:
        sx = x;
        sy = h - 1 - y;
        break;
    case 5:
        sx = y;
        sy = x;
        break;
    case 6:
        sx = y;
        sy = h - 1 - x;
        break;
    case 7:
        sx = w - 1 - y;
        sy = h - 1 - x;
        break;
    case 8:
        sx = w - 1 - y;
        sy = x;
        break;
    }
}

TEST(ApplyOrientation, TurnsASmallPictureAsViewersShowIt) {
    // a b c        orientation 6 (stored turned left) shows   d a
    // d e f                                                    e b
    //                                                          f c
    const char* const expected[9] = {nullptr,  "abcdef", "cbafed", "fedcba", "defabc",
                                     "adbecf", "daebfc", "fcebda", "cfbead"};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // Each pixel's three samples hold its letter.
        const auto tripled = [](const std::string& letters) {
            std::string samples;
            for (const char letter : letters) samples.append(3, letter);
            return samples;
        };
        Image image;
        image.allocate(3, 2, PixelLayout::rgb8);
        std::memcpy(image.samples.data(), tripled("abcdef").data(), 18);
        image.orientation = orientation;
        SampleBuffer scratch;
        apply_orientation(image, scratch);
        EXPECT_EQ(image.orientation, 1);
        EXPECT_EQ(image.width, orientation >= 5 ? 2u : 3u);
        EXPECT_EQ(image.height, orientation >= 5 ? 3u : 2u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.samples.data()), 18), tripled(expected[orientation]));
    }
}

struct TurnCase {
    std::uint32_t w, h;
    std::size_t largest_copy;  // 0: every quarter turn in place, as for a picture too large to copy
};

TEST(ApplyOrientation, MovesWholePixelsOfEveryLayoutAcrossBlockEdges) {
    const TurnCase cases[] = {
        {130, 70, largest_turned_copy},  // crosses the 64-pixel blocks in both directions
        {130, 70, 0},
        {33, 33, 0},
        {1, 9, 0},
        {9, 1, 0},
    };
    for (const TurnCase& turn : cases)
        for (PixelLayout layout : {PixelLayout::rgb8, PixelLayout::rgba8})
            for (int orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE(std::to_string(turn.w) + "×" + std::to_string(turn.h) +
                             (turn.largest_copy == 0 ? " in place " : " copied ") + layout_name(layout) + " " +
                             std::to_string(orientation));
                const std::uint32_t w = turn.w, h = turn.h;
                const Image stored = numbered(w, h, layout);
                Image image = numbered(w, h, layout);
                image.orientation = orientation;
                SampleBuffer scratch;
                apply_orientation(image, scratch, turn.largest_copy);
                if (turn.largest_copy == 0) {
                    EXPECT_EQ(scratch.capacity(), 0u);
                }
                ASSERT_EQ(image.width, orientation >= 5 ? h : w);
                ASSERT_EQ(image.height, orientation >= 5 ? w : h);
                const std::size_t pixel = bytes_per_pixel(layout);
                for (std::uint32_t y = 0; y < image.height; ++y)
                    for (std::uint32_t x = 0; x < image.width; ++x) {
                        std::uint32_t sx = 0, sy = 0;
                        stored_position(orientation, w, h, x, y, sx, sy);
                        ASSERT_EQ(std::memcmp(image.row(y) + x * pixel, stored.row(sy) + sx * pixel, pixel), 0)
                            << "at " << x << "," << y;
                    }
            }
}

TEST(UprightDecoding, TiffTagAndWebPExifTurnThePicture) {
    test::TempDir dir;
    // 40 × 30, red on the left half, blue on the right, stored turned: shown as 30 × 40 with
    // red on top.
    const std::vector<std::string> picture = {"-size", "20x30", "xc:red", "-size", "20x30", "xc:blue", "+append"};
    const auto with = [&picture](std::vector<std::string> options) {
        options.insert(options.begin(), picture.begin(), picture.end());
        return options;
    };
    const std::string exif = dir / "right_top.exif";
    const std::vector<std::uint8_t> block = exif_block(true, 6, false);
    test::write_file(exif, std::string(block.begin(), block.end()));
    ASSERT_TRUE(test::convert(with({"-orient", "RightTop", dir / "plain.tif"})));
    ASSERT_TRUE(test::convert(with({"-orient", "RightTop", "-type", "palette", dir / "palette.tif"})));
    ASSERT_TRUE(test::convert(
        with({"-orient", "RightTop", "-compress", "lzw", "-define", "tiff:tile-geometry=16x16", dir / "tiled.tif"})));
    ASSERT_TRUE(test::convert(with({dir / "plain.png"})));
    ASSERT_TRUE(test::run_tool({"cwebp", "-quiet", "-lossless", dir / "plain.png", "-o", dir / "bare.webp"}));
    ASSERT_TRUE(test::run_tool({"webpmux", "-set", "exif", exif, dir / "bare.webp", "-o", dir / "exif.webp"}));
    for (const char* file : {"plain.tif", "palette.tif", "tiled.tif", "exif.webp"}) {
        SCOPED_TRACE(file);
        Image image;
        SampleBuffer buffer;
        ASSERT_NO_THROW(decode_picture(dir / file, file, image, buffer));
        EXPECT_EQ(image.orientation, 1);
        ASSERT_EQ(image.width, 30u);
        ASSERT_EQ(image.height, 40u);
        const std::size_t pixel = bytes_per_pixel(image.layout);
        const std::uint8_t* top = image.row(5) + 15 * pixel;
        const std::uint8_t* bottom = image.row(35) + 15 * pixel;
        EXPECT_GT(top[0], 200);
        EXPECT_LT(top[2], 60);
        EXPECT_LT(bottom[0], 60);
        EXPECT_GT(bottom[2], 200);
    }
}

struct Rgba {
    int r, g, b, a;
};

// The colour of a thumbnail, read by libwebp's plain decoder, at a point given in fractions of its size.
Rgba colour_at(const test::Pixels& thumbnail, double fx, double fy) {
    const std::uint32_t x = std::uint32_t(fx * thumbnail.width), y = std::uint32_t(fy * thumbnail.height);
    const std::uint8_t* p = &thumbnail.samples[(std::size_t(y) * thumbnail.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The JPEG with an APP1 segment holding EXIF with `orientation`, right after its start marker;
// ImageMagick writes the Orientation tag only into EXIF that the picture already carries.
std::string with_exif(const std::string& jpeg, int orientation) {
    const std::vector<std::uint8_t> exif = exif_block(false, std::uint16_t(orientation));
    return test::jpeg_with_exif(jpeg, std::string(exif.begin(), exif.end()));
}

bool is_red(Rgba c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool is_blue(Rgba c) { return c.b > 200 && c.r < 60 && c.g < 60; }

TEST(UprightThumbnails, TurnedJpegsAndTiffsGiveUprightThumbnails) {
    test::TempDir source, destination;
    // 400 × 300, red on the left half and blue on the right, stored with the tag that says how
    // it must be shown.
    struct Case {
        const char* file;
        int orientation;
        int width, height;
        // Where the red half must show in the thumbnail, as a point in fractions of its size,
        // and where the blue half must.
        double red_x, red_y, blue_x, blue_y;
    };
    const Case cases[] = {
        {"top_left.jpg", 1, 500, 375, 0.25, 0.5, 0.75, 0.5},  {"bottom_right.jpg", 3, 500, 375, 0.75, 0.5, 0.25, 0.5},
        {"right_top.jpg", 6, 375, 500, 0.5, 0.25, 0.5, 0.75}, {"left_bottom.jpg", 8, 375, 500, 0.5, 0.75, 0.5, 0.25},
        {"right_top.tif", 6, 375, 500, 0.5, 0.25, 0.5, 0.75},
    };
    const std::string plain = source / "plain.jpeg.tmp";
    ASSERT_TRUE(test::convert({"-size", "200x300", "xc:red", "-size", "200x300", "xc:blue", "+append", "-write",
                               "jpeg:" + plain, "-orient", "RightTop", source / "right_top.tif"}));
    const std::string jpeg = test::read_file(plain);
    std::remove(plain.c_str());
    for (const Case& c : cases) {
        if (std::string(c.file).ends_with(".jpg")) test::write_file(source / c.file, with_exif(jpeg, c.orientation));
    }
    const test::CliRun run = test::run_cli({source.path().string(), destination.path().string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string stem = c.file;
        stem.resize(stem.rfind('.'));
        const test::Pixels thumbnail = test::read_webp(destination / ("prev/" + stem + ".webp"));
        EXPECT_EQ(thumbnail.width, std::uint32_t(c.width));
        EXPECT_EQ(thumbnail.height, std::uint32_t(c.height));
        if (thumbnail.width != std::uint32_t(c.width) || thumbnail.height != std::uint32_t(c.height)) continue;
        EXPECT_TRUE(is_red(colour_at(thumbnail, c.red_x, c.red_y)));
        EXPECT_TRUE(is_blue(colour_at(thumbnail, c.blue_x, c.blue_y)));
    }
}

}  // namespace
}  // namespace mosaiko
