// The farbfeld reader: 16-bit samples become 8 bits rounded, alpha straight; broken or lying
// files fail with a reason.
#include <gtest/gtest.h>

#include <string>

#include "support/format_reader_bytes.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using L = PixelLayout;

// Width and height go in as given and the samples are appended unchecked against them, so a caller
// can declare more pixels than it supplies. A consistent file needs width × height × 8 bytes of
// samples.
std::string farbfeld(std::uint32_t width, std::uint32_t height, const std::string& samples) {
    return "farbfeld" + be32(width) + be32(height) + samples;
}

// Each 16-bit value v becomes v × 255 / 65535 rounded to the nearest integer, alpha included.
TEST(FarbfeldReader, DecodesAs8BitRgbaRoundingEachSample) {
    const auto pixel = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        return be16(r) + be16(g) + be16(b) + be16(a);
    };
    // Since 65535 / 255 = 257, the expected level is v / 257 rounded: 0x8000 is 32768 / 257 =
    // 127.502, so 128, while 0x7FFF gives 127.498, so 127.
    const DecodeCase cases[] = {
        {"the ends of the range",
         farbfeld(1, 1, pixel(0, 0xFFFF, 0, 0xFFFF)),
         1,
         1,
         L::rgba8,
         {{0, 0, {0, 255, 0, 255}}}},
        {"half-way values",
         farbfeld(1, 1, pixel(0x8000, 0x7FFF, 0x7F80, 0x8080)),
         1,
         1,
         L::rgba8,
         {{0, 0, {128, 127, 127, 128}}}},
        // 128 / 257 = 0.498 and 129 / 257 = 0.502: rounded, not cut off.
        {"either side of a half step",
         farbfeld(1, 1, pixel(128, 129, 0x1234, 0xFEFF)),
         1,
         1,
         L::rgba8,
         {{0, 0, {0, 1, 18, 254}}}},
        {"straight alpha keeps the colour",
         farbfeld(2, 1, pixel(0xFFFF, 0x8000, 0, 0) + pixel(1, 2, 3, 0x8000)),
         2,
         1,
         L::rgba8,
         {{0, 0, {255, 128, 0, 0}}, {1, 0, {0, 0, 0, 128}}}},
    };
    for (const auto& c : cases) expect_decodes(decode_farbfeld, c);
}

TEST(FarbfeldReader, RefusesBrokenAndLyingFiles) {
    // Cutting the pixels short by a single byte, 31 of the 32 that 2 × 2 needs, pins the exact
    // length check. The 100000 × 100000 file has no samples either, so expecting the limit's
    // message requires the size check to come before the length check.
    const FailureCase cases[] = {
        {"empty", "", "header ends early"},
        {"other magic", "farbfelt" + be32(1) + be32(1) + std::string(8, '\0'), "no magic"},
        {"header cut short", "farbfeld" + be32(1), "header ends early"},
        {"pixels cut short", farbfeld(2, 2, std::string(31, '\0')), "ends before the pixel data"},
        {"no pixels", farbfeld(0, 7, ""), "no pixels"},
        {"100000×100000 header", farbfeld(100000, 100000, ""), "512 MiB"},
    };
    for (const auto& c : cases) expect_fails(decode_farbfeld, c);
    // The starting file is well formed: 16 bytes are exactly two pixels of four 16-bit samples.
    expect_survives_damage(decode_farbfeld, farbfeld(2, 1, std::string(16, '\x42')));
}

}  // namespace
