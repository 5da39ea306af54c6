// The OpenEXR reader (tinyexr): linear light to sRGB with straight alpha, tiled files and their
// tile tables, and the line orders it cannot read. Files are written by tinyexr's own SaveEXR and
// by fuzz/handmade_seeds.py.
#include <gtest/gtest.h>
#include <tinyexr.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/pixel_at.h"

namespace mosaiko {
namespace {

using test::decode_error;
using test::decode_file;
using test::pixel_at;
using test::TempDir;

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
    {"a quarter: alpha scaled linearly, colour clamped after division",
     4,
     {1.0f, 0.05f, 0.0f, 0.25f},
     {255, 124, 0, 64}},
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
            EXPECT_EQ(decode_error(dir / "ordered.exr"),
                      "EXR: files stored in another line order than increasing Y (order " + std::to_string(int(order)) +
                          ") are not supported");
        }
    }
}

}  // namespace
}  // namespace mosaiko
