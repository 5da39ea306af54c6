// The Radiance HDR reader (stb_image): the levels of stb_image's own conversion, however the file
// stores its scanlines.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/fixtures.h"
#include "support/format_library.h"

namespace mosaiko {
namespace {

using test::decode_file;
using test::FormatLibrary;
using test::TempDir;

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
    ASSERT_TRUE(
        test::convert({"-size", "64x256", "gradient:black-white", "-evaluate", "multiply", "3", dir / "bright.hdr"}));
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

}  // namespace
}  // namespace mosaiko
