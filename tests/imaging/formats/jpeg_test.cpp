// A JPEG resampled while it is decoded gives the very bytes of decoding it whole and resampling
// it afterwards; whatever the streaming path does not take goes the whole way as before. A grey
// JPEG gives its grey value in every channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample.h"
#include "support/bytes.h"
#include "support/fixtures.h"
#include "support/thumbnail_ways.h"
#include "support/pixel_at.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

// A JPEG with an EXIF block whose only tag is Orientation, placed right after the start marker.
void add_orientation(const std::string& path, std::uint16_t orientation) {
    write_file(path, jpeg_with_exif(read_file(path), exif_with_orientation(orientation)));
}

struct FusedCase {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::string> convert_options;  // how ImageMagick writes the JPEG from a PNG; none: libjpeg's defaults
    std::uint32_t bound;
    bool fused;
    std::uint16_t orientation = 1;
};

const FusedCase fused_cases[] = {
    {"shrunk 4:2:0", 640, 480, {"-sampling-factor", "2x2"}, 100, true},
    {"shrunk 4:4:4, odd sizes", 333, 517, {"-sampling-factor", "1x1"}, 128, true},
    {"tall, the ring of rows wraps many times", 240, 2000, {"-sampling-factor", "2x2"}, 64, true},
    {"enlarged", 97, 61, {"-sampling-factor", "2x2"}, 300, true},
    {"CMYK", 300, 200, {"-colorspace", "CMYK"}, 64, true},
    {"already at the bound", 200, 150, {"-sampling-factor", "2x2"}, 200, false},
    {"turned by its orientation", 400, 300, {"-sampling-factor", "2x2"}, 100, false, 6},
    {"grey, decoded as RGB", 300, 200, {"-colorspace", "Gray"}, 64, true},
    {"grey, turned by its orientation", 300, 200, {"-colorspace", "Gray"}, 64, false, 3},
    {"too large to hold up one core", 6400, 5001, {}, 500, false},
};

TEST(FusedJpeg, GivesTheBytesOfDecodingWholeThenResampling) {
    TempDir dir;
    StepDecoder fused;  // one for all cases: what a picture leaves behind must not leak into the next
    int index = 0;
    for (const FusedCase& c : fused_cases) {
        SCOPED_TRACE(c.name);
        const std::string png = dir / "source.png";
        const std::string jpeg = dir / ("case" + std::to_string(index++) + ".jpg");
        if (c.convert_options.empty()) {
            write_jpeg(jpeg, pattern(c.width, c.height, 3, c.width));
        } else {
            write_png(png, pattern(c.width, c.height, 3, c.width));
            std::vector<std::string> arguments{png, "-quality", "90"};
            arguments.insert(arguments.end(), c.convert_options.begin(), c.convert_options.end());
            arguments.push_back(jpeg);
            ASSERT_TRUE(convert(arguments));
        }
        if (c.orientation != 1) add_orientation(jpeg, c.orientation);

        const Thumbnail expected = whole_thumbnail(jpeg, c.bound);
        EXPECT_EQ(fused(jpeg, c.bound), expected);
        EXPECT_EQ(fused.fitted_as_read, c.fused);
    }
}

// A file cut short shows the part that is there: fused, it gives the bytes of the whole way too.
TEST(FusedJpeg, ACutShortFileGivesTheBytesOfTheWholeWay) {
    TempDir dir;
    const std::string png = dir / "source.png";
    write_png(png, pattern(800, 600, 3, 7));
    StepDecoder fused;
    for (const char* kind : {"baseline", "progressive"}) {
        SCOPED_TRACE(kind);
        const std::string good = dir / (std::string(kind) + ".jpg");
        ASSERT_TRUE(
            convert({png, "-quality", "90", "-interlace", kind == std::string("baseline") ? "none" : "JPEG", good}));
        const std::string bytes = read_file(good);
        // A quarter, two thirds, near the end, and for the progressive file inside the Huffman
        // tables of its last scan.
        std::vector<std::size_t> lengths{bytes.size() / 4, bytes.size() * 2 / 3, bytes.size() - 100};
        if (kind == std::string("progressive")) lengths.push_back(bytes.rfind("\xFF\xC4") + 6);
        for (const std::size_t length : lengths) {
            SCOPED_TRACE(length);
            const std::string cut = dir / "cut.jpg";
            write_file(cut, bytes.substr(0, length));
            EXPECT_EQ(fused(cut, 100), whole_thumbnail(cut, 100));
            EXPECT_TRUE(fused.fitted_as_read);
            EXPECT_TRUE(fused.scratch.decoded.cut_short);
        }
        EXPECT_EQ(fused(good, 100), whole_thumbnail(good, 100));
        EXPECT_FALSE(fused.scratch.decoded.cut_short);
    }
}

TEST(FusedJpeg, AFileCutBeforeItsFirstRowFailsAndTheNextPictureIsWhole) {
    TempDir dir;
    const std::string good = dir / "good.jpg";
    write_jpeg(good, pattern(800, 600, 3, 7));
    const std::string bytes = read_file(good);
    const std::string cut = dir / "cut.jpg";
    write_file(cut, bytes.substr(0, bytes.find("\xFF\xDA") + 20));

    StepDecoder fused;
    try {
        fused(cut, 100);
        ADD_FAILURE() << "a JPEG cut before its first row was decoded";
    } catch (const ImagingError& error) {
        EXPECT_STREQ(error.what(), "JPEG: the file is cut short before the first row of the picture");
    }
    EXPECT_EQ(fused(good, 100), whole_thumbnail(good, 100));
    EXPECT_TRUE(fused.fitted_as_read);
}

TEST(FusedJpeg, KeepsTheSizeLimitOfTheWholePicture) {
    // A header saying 20000 × 10000 RGB, 600 MB decoded: refused before anything is decoded,
    // though the streaming path would never hold the picture whole.
    TempDir dir;
    const std::string small = dir / "small.jpg";
    write_jpeg(small, pattern(16, 16, 3));
    std::string bytes = read_file(small);
    const std::size_t frame = bytes.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    bytes.replace(frame + 5, 4, be16(10000) + be16(20000));  // height, then width
    const std::string big = dir / "big.jpg";
    write_file(big, bytes);
    StepDecoder fused;
    try {
        fused(big, 100);
        ADD_FAILURE() << "a picture over the limit was decoded";
    } catch (const ImagingError& error) {
        EXPECT_NE(std::string(error.what()).find("512 MiB"), std::string::npos) << error.what();
    }
}

}  // namespace

namespace {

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

}  // namespace
