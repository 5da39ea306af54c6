// The PNM and farbfeld readers: every variant decodes to the right size, layout and pixels, and
// broken or lying files fail with a reason.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/format_reader_bytes.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using L = PixelLayout;
using namespace std::string_literals;
const std::vector<int> black{0, 0, 0}, white{255, 255, 255};

std::string pam(const std::string& header_lines, const std::string& raster) {
    return "P7\n" + header_lines + "ENDHDR\n" + raster;
}

TEST(PnmReader, DecodesEveryVariant) {
    const DecodeCase cases[] = {
        {"P1 plain bitmap with a comment, 1 is black", "P1\n# made by hand\n3 2\n1 0 1\n0 1 0\n", 3, 2, L::rgb8,
         {{0, 0, black}, {1, 0, white}, {2, 0, black}, {0, 1, white}, {1, 1, black}}},
        {"P1 digits need no whitespace", "P1 3 2 101010", 3, 2, L::rgb8, {{1, 0, white}, {0, 1, white}, {1, 1, black}}},
        {"P4 raw bitmap, rows padded to a byte", "P4\n10 2\n\x80\x40\x00\x00"s,
         10, 2, L::rgb8, {{0, 0, black}, {1, 0, white}, {9, 0, black}, {8, 0, white}, {9, 1, white}}},
        {"P2 maxval 15", "P2\n3 1\n15\n0 8 15\n", 3, 1, L::rgb8, {{0, 0, black}, {1, 0, {136, 136, 136}}, {2, 0, white}}},
        {"P2 maxval 100 rounds to nearest", "P2 3 1 100 1 50 99", 3, 1, L::rgb8,
         {{0, 0, {3, 3, 3}}, {1, 0, {128, 128, 128}}, {2, 0, {252, 252, 252}}}},
        {"P5 maxval 1", "P5 2 1 1\n\x00\x01"s, 2, 1, L::rgb8, {{0, 0, black}, {1, 0, white}}},
        {"P5 maxval 255", "P5\n2 1\n255\n\x80\xFF", 2, 1, L::rgb8, {{0, 0, {128, 128, 128}}, {1, 0, white}}},
        {"P5 maxval 65535, big-endian samples", "P5\n2 1\n65535\n" + be16(0x1234) + be16(0xFFFF), 2, 1, L::rgb8,
         {{0, 0, {18, 18, 18}}, {1, 0, white}}},
        {"P3 maxval 255", "P3\n2 1\n255\n255 0 0  0 128 255\n", 2, 1, L::rgb8, {{0, 0, {255, 0, 0}}, {1, 0, {0, 128, 255}}}},
        {"P3 maxval 65535", "P3 1 1 65535 65535 0 4660", 1, 1, L::rgb8, {{0, 0, {255, 0, 18}}}},
        {"P6 maxval 255", "P6\n2 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 2, 2, L::rgb8,
         {{0, 0, {1, 2, 3}}, {1, 0, {4, 5, 6}}, {0, 1, {7, 8, 9}}, {1, 1, {10, 11, 12}}}},
        {"P6 maxval 15", "P6 1 1 15\n" + std::string("\x0F\x00\x05", 3), 1, 1, L::rgb8, {{0, 0, {255, 0, 85}}}},
        {"P6 maxval 65535", "P6 1 1 65535\n" + be16(0xFFFF) + be16(0) + be16(0x1234), 1, 1, L::rgb8,
         {{0, 0, {255, 0, 18}}}},
        {"P7 GRAYSCALE_ALPHA", pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n", "\x40\x80\xFF\x00"s),
         2, 1, L::rgba8, {{0, 0, {64, 64, 64, 128}}, {1, 0, {255, 255, 255, 0}}}},
        {"P7 RGB_ALPHA maxval 65535", pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\n",
                                          be16(0xFFFF) + be16(0) + be16(0x1234) + be16(0x8000)),
         1, 1, L::rgba8, {{0, 0, {255, 0, 18, 128}}}},
        {"P7 BLACKANDWHITE, 1 is white", pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n", "\x00\x01"s),
         2, 1, L::rgb8, {{0, 0, black}, {1, 0, white}}},
        {"P7 RGB with a comment, header in any order",
         pam("# comment\nTUPLTYPE RGB\nMAXVAL 255\nDEPTH 3\nHEIGHT 1\nWIDTH 1\n", "\x0A\x14\x1E"s), 1, 1, L::rgb8,
         {{0, 0, {10, 20, 30}}}},
        {"P7 without TUPLTYPE takes the depth", pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n", "\x01\x02\x03\x04"s), 1,
         1, L::rgba8, {{0, 0, {1, 2, 3, 4}}}},
    };
    for (const auto& c : cases) expect_decodes(decode_pnm, c);
}

TEST(PnmReader, RefusesBrokenAndLyingFiles) {
    const FailureCase cases[] = {
        {"empty file", "", "not a PNM file"},
        {"other magic", "P8 1 1 255\n\0\0\0", "not a PNM file"},
        {"header ends after the magic", "P6\n", "the header ends early"},
        {"header ends before maxval", "P6 2 2", "the header ends early, before the maximum sample value"},
        {"no whitespace before the raster", "P6 1 1 255", "before the pixel data"},
        {"maxval 0", "P5 2 1 0\n\0\0"s, "maximum sample value is 0"},
        {"maxval above 65535", "P5 1 1 65536\n\0\0"s, "above 65535"},
        {"width 0", "P6 0 5 255\n", "no pixels"},
        {"width beyond 32 bits", "P6 99999999999 1 255\n", "too large"},
        {"100000×100000 header", "P6 100000 100000 255\n", "512 MiB"},
        {"100000×100000 PAM header", pam("WIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n", ""),
         "512 MiB"},
        {"raw raster cut short", "P6 2 2 255\n\1\2\3\4\5", "ends before the pixel data"},
        {"16-bit raster cut short", "P5 2 1 65535\n\1\2\3", "ends before the pixel data"},
        {"raw bitmap cut short", "P4 9 2\n\xFF\xFF\xFF", "ends before the pixel data"},
        {"plain raster cut short", "P3 2 1 255\n1 2 3 4 5", "ends before the pixel data"},
        {"plain sample above maxval", "P2 2 1 15\n3 16", "above the maximum"},
        {"raw sample above maxval", "P5 1 1 100\n\xC8", "above the maximum"},
        {"plain garbage", "P2 2 1 15\n3 x", "other than a number"},
        {"P1 digit other than 0 or 1", "P1 2 1 0 2", "neither 0 nor 1"},
        {"PAM DEPTH does not match TUPLTYPE",
         pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n", "\1\2\3\4"), "does not match"},
        {"PAM unknown TUPLTYPE", pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n", "\1\2\3\4"),
         "not supported"},
        {"PAM DEPTH 5 without TUPLTYPE", pam("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n", "\1\2\3\4\5"), "not supported"},
        {"PAM without MAXVAL", pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\n", "\1\2\3"), "lacks"},
        {"PAM without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", "ends early"},
    };
    for (const auto& c : cases) expect_fails(decode_pnm, c);
}

TEST(PnmReader, SurvivesCutAndDamagedFiles) {
    for (const std::string& file :
         {"P1\n# c\n3 2\n1 0 1\n0 1 0\n"s, "P4 10 2\n\x80\x40\x00\x00"s, "P3 2 1 65535\n65535 0 4660 1 2 3\n"s,
          "P6 2 1 65535\n" + std::string(12, '\x7F'),
          pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n", "\x40\x80\xFF\x00"s)})
        expect_survives_damage(decode_pnm, file);
}

std::string farbfeld(std::uint32_t width, std::uint32_t height, const std::string& samples) {
    return "farbfeld" + be32(width) + be32(height) + samples;
}

// Each 16-bit value v becomes v × 255 / 65535 rounded to the nearest integer, alpha included.
TEST(FarbfeldReader, DecodesAs8BitRgbaRoundingEachSample) {
    const auto pixel = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        return be16(r) + be16(g) + be16(b) + be16(a);
    };
    const DecodeCase cases[] = {
        {"the ends of the range", farbfeld(1, 1, pixel(0, 0xFFFF, 0, 0xFFFF)), 1, 1, L::rgba8, {{0, 0, {0, 255, 0, 255}}}},
        {"half-way values", farbfeld(1, 1, pixel(0x8000, 0x7FFF, 0x7F80, 0x8080)), 1, 1, L::rgba8,
         {{0, 0, {128, 127, 127, 128}}}},
        // 128 / 257 = 0.498 and 129 / 257 = 0.502: rounded, not cut off.
        {"either side of a half step", farbfeld(1, 1, pixel(128, 129, 0x1234, 0xFEFF)), 1, 1, L::rgba8,
         {{0, 0, {0, 1, 18, 254}}}},
        {"straight alpha keeps the colour", farbfeld(2, 1, pixel(0xFFFF, 0x8000, 0, 0) + pixel(1, 2, 3, 0x8000)), 2, 1,
         L::rgba8, {{0, 0, {255, 128, 0, 0}}, {1, 0, {0, 0, 0, 128}}}},
    };
    for (const auto& c : cases) expect_decodes(decode_farbfeld, c);
}

TEST(FarbfeldReader, RefusesBrokenAndLyingFiles) {
    const FailureCase cases[] = {
        {"empty", "", "header ends early"},
        {"other magic", "farbfelt" + be32(1) + be32(1) + std::string(8, '\0'), "no magic"},
        {"header cut short", "farbfeld" + be32(1), "header ends early"},
        {"pixels cut short", farbfeld(2, 2, std::string(31, '\0')), "ends before the pixel data"},
        {"no pixels", farbfeld(0, 7, ""), "no pixels"},
        {"100000×100000 header", farbfeld(100000, 100000, ""), "512 MiB"},
    };
    for (const auto& c : cases) expect_fails(decode_farbfeld, c);
    expect_survives_damage(decode_farbfeld, farbfeld(2, 1, std::string(16, '\x42')));
}

}  // namespace

namespace {

// An uncompressed 24-bit TGA of 3 × 2 pixels stored in the order the descriptor's origin bits
// give (bit 4 right to left, bit 5 top to bottom): the stored rows are red, green, blue, then
// white, black, grey, each pixel as B, G, R.
std::string tga_3x2(std::uint8_t descriptor) {
    std::string file(18, '\0');
    file[2] = 2;  // uncompressed true colour
    file[12] = 3;
    file[14] = 2;
    file[16] = 24;
    file[17] = static_cast<char>(descriptor);
    for (const char* bgr : {"\x00\x00\xFF", "\x00\xFF\x00", "\xFF\x00\x00", "\xFF\xFF\xFF", "\x00\x00\x00", "\x80\x80\x80"})
        file.append(bgr, 3);
    return file;
}

// Where each stored pixel lands, by the format's definition of the origin.
TEST(TgaReader, EveryOriginPutsTheFirstStoredPixelInItsCorner) {
    const std::vector<int> red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255}, grey{128, 128, 128};
    const DecodeCase cases[] = {
        {"bottom left: the first row stored is the bottom row", tga_3x2(0x00), 3, 2, PixelLayout::rgb8,
         {{0, 1, red}, {2, 1, blue}, {0, 0, white}, {2, 0, grey}}},
        {"top left", tga_3x2(0x20), 3, 2, PixelLayout::rgb8, {{0, 0, red}, {2, 0, blue}, {0, 1, white}, {2, 1, grey}}},
        {"bottom right: rows run right to left", tga_3x2(0x10), 3, 2, PixelLayout::rgb8,
         {{2, 1, red}, {0, 1, blue}, {2, 0, white}, {0, 0, grey}}},
        {"top right", tga_3x2(0x30), 3, 2, PixelLayout::rgb8, {{2, 0, red}, {0, 0, blue}, {2, 1, white}, {0, 1, grey}}},
    };
    for (const DecodeCase& c : cases) expect_decodes(decode_tga, c);
}

}  // namespace
