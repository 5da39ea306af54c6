// The PNM reader (PBM, PGM, PPM and PAM): every variant decodes to the right size, layout and
// pixels, and broken or lying files fail with a reason.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/format_reader_bytes.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using L = PixelLayout;
using namespace std::string_literals;
// The expected pixels are RGB triples even for grey and bitmap files, because a file without alpha
// must come out as rgb8 with its one sample repeated in all three channels.
const std::vector<int> black{0, 0, 0}, white{255, 255, 255};

// Every line in `header_lines` must end with its own newline, or ENDHDR would run on from the last
// one. A raster with zero bytes has to come as a std::string (the `s` suffix), since a plain
// literal converted here would stop at the first zero.
std::string pam(const std::string& header_lines, const std::string& raster) {
    // The newline after ENDHDR belongs to the header; the raster starts at the very next byte.
    return "P7\n" + header_lines + "ENDHDR\n" + raster;
}

TEST(PnmReader, DecodesEveryVariant) {
    // The meaning of a 1 depends on the variant: black in P1 and P4, white in P5 with maxval 1 and
    // in a BLACKANDWHITE PAM. In the P4 case a row of 10 pixels takes two bytes: 0x80 0x40 sets
    // the first bit and the tenth, so pixels 0 and 9 are black, and the last six bits are padding
    // that must not spill into row 1.
    const DecodeCase cases[] = {
        {"P1 plain bitmap with a comment, 1 is black",
         "P1\n# made by hand\n3 2\n1 0 1\n0 1 0\n",
         3,
         2,
         L::rgb8,
         {{0, 0, black}, {1, 0, white}, {2, 0, black}, {0, 1, white}, {1, 1, black}}},
        {"P1 digits need no whitespace", "P1 3 2 101010", 3, 2, L::rgb8, {{1, 0, white}, {0, 1, white}, {1, 1, black}}},
        {"P4 raw bitmap, rows padded to a byte",
         "P4\n10 2\n\x80\x40\x00\x00"s,
         10,
         2,
         L::rgb8,
         {{0, 0, black}, {1, 0, white}, {9, 0, black}, {8, 0, white}, {9, 1, white}}},
        {"P2 maxval 15",
         "P2\n3 1\n15\n0 8 15\n",
         3,
         1,
         L::rgb8,
         {{0, 0, black}, {1, 0, {136, 136, 136}}, {2, 0, white}}},
        {"P2 maxval 100 rounds to nearest",
         "P2 3 1 100 1 50 99",
         3,
         1,
         L::rgb8,
         {{0, 0, {3, 3, 3}}, {1, 0, {128, 128, 128}}, {2, 0, {252, 252, 252}}}},
        {"P5 maxval 1", "P5 2 1 1\n\x00\x01"s, 2, 1, L::rgb8, {{0, 0, black}, {1, 0, white}}},
        {"P5 maxval 255", "P5\n2 1\n255\n\x80\xFF", 2, 1, L::rgb8, {{0, 0, {128, 128, 128}}, {1, 0, white}}},
        {"P5 maxval 65535, big-endian samples",
         "P5\n2 1\n65535\n" + be16(0x1234) + be16(0xFFFF),
         2,
         1,
         L::rgb8,
         {{0, 0, {18, 18, 18}}, {1, 0, white}}},
        {"P3 maxval 255",
         "P3\n2 1\n255\n255 0 0  0 128 255\n",
         2,
         1,
         L::rgb8,
         {{0, 0, {255, 0, 0}}, {1, 0, {0, 128, 255}}}},
        {"P3 maxval 65535", "P3 1 1 65535 65535 0 4660", 1, 1, L::rgb8, {{0, 0, {255, 0, 18}}}},
        {"P6 maxval 255",
         "P6\n2 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C",
         2,
         2,
         L::rgb8,
         {{0, 0, {1, 2, 3}}, {1, 0, {4, 5, 6}}, {0, 1, {7, 8, 9}}, {1, 1, {10, 11, 12}}}},
        {"P6 maxval 15", "P6 1 1 15\n" + std::string("\x0F\x00\x05", 3), 1, 1, L::rgb8, {{0, 0, {255, 0, 85}}}},
        {"P6 maxval 65535",
         "P6 1 1 65535\n" + be16(0xFFFF) + be16(0) + be16(0x1234),
         1,
         1,
         L::rgb8,
         {{0, 0, {255, 0, 18}}}},
        {"P7 GRAYSCALE_ALPHA",
         pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n", "\x40\x80\xFF\x00"s),
         2,
         1,
         L::rgba8,
         {{0, 0, {64, 64, 64, 128}}, {1, 0, {255, 255, 255, 0}}}},
        {"P7 RGB_ALPHA maxval 65535",
         pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\n",
             be16(0xFFFF) + be16(0) + be16(0x1234) + be16(0x8000)),
         1,
         1,
         L::rgba8,
         {{0, 0, {255, 0, 18, 128}}}},
        {"P7 BLACKANDWHITE, 1 is white",
         pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n", "\x00\x01"s),
         2,
         1,
         L::rgb8,
         {{0, 0, black}, {1, 0, white}}},
        {"P7 RGB with a comment, header in any order",
         pam("# comment\nTUPLTYPE RGB\nMAXVAL 255\nDEPTH 3\nHEIGHT 1\nWIDTH 1\n", "\x0A\x14\x1E"s),
         1,
         1,
         L::rgb8,
         {{0, 0, {10, 20, 30}}}},
        {"P7 without TUPLTYPE takes the depth",
         pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n", "\x01\x02\x03\x04"s),
         1,
         1,
         L::rgba8,
         {{0, 0, {1, 2, 3, 4}}}},
    };
    // The reader is called directly, so the magic number inside the file has to select the
    // variant.
    for (const auto& c : cases) expect_decodes(decode_pnm, c);
}

// The reason matters as much as the refusal. The 100000×100000 files carry no raster, yet must
// fail on the 512 MiB limit: three bytes a pixel would be 30,000,000,000 bytes, so the size has to
// be checked before memory is taken or the raster is found short.
TEST(PnmReader, RefusesBrokenAndLyingFiles) {
    // The cut rasters are a byte or a sample short where possible: "P4 9 2" needs two bytes a row,
    // four in all, and has three. CMYK with DEPTH 4 must be refused although DEPTH 4 without a
    // TUPLTYPE is read as RGBA, so an unknown type may not fall back to the depth.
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
        {"PAM DEPTH 5 without TUPLTYPE", pam("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n", "\1\2\3\4\5"),
         "not supported"},
        {"PAM without MAXVAL", pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\n", "\1\2\3"), "lacks"},
        {"PAM without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", "ends early"},
    };
    for (const auto& c : cases) expect_fails(decode_pnm, c);
}

// The starting files are intact and cover the separate paths: plain and raw bitmaps, plain and raw
// 16-bit samples, and a PAM header with alpha.
TEST(PnmReader, SurvivesCutAndDamagedFiles) {
    // Each element must be a std::string, as a braced list in a range-for needs one common type.
    for (const std::string& file :
         {"P1\n# c\n3 2\n1 0 1\n0 1 0\n"s, "P4 10 2\n\x80\x40\x00\x00"s, "P3 2 1 65535\n65535 0 4660 1 2 3\n"s,
          "P6 2 1 65535\n" + std::string(12, '\x7F'),
          pam("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n", "\x40\x80\xFF\x00"s)})
        expect_survives_damage(decode_pnm, file);
}

}  // namespace
