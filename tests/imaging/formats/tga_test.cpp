// The TGA reader: where each stored pixel lands by the descriptor's origin bits. (The TGA files
// ImageMagick writes, plain and run-length, are in the every-format table of every_format_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "support/format_reader_bytes.h"

using namespace mosaiko;
using namespace mosaiko::test;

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
    for (const char* bgr :
         {"\x00\x00\xFF", "\x00\xFF\x00", "\xFF\x00\x00", "\xFF\xFF\xFF", "\x00\x00\x00", "\x80\x80\x80"})
        file.append(bgr, 3);
    return file;
}

// Where each stored pixel lands, by the format's definition of the origin.
TEST(TgaReader, EveryOriginPutsTheFirstStoredPixelInItsCorner) {
    const std::vector<int> red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255}, grey{128, 128, 128};
    const DecodeCase cases[] = {
        {"bottom left: the first row stored is the bottom row",
         tga_3x2(0x00),
         3,
         2,
         PixelLayout::rgb8,
         {{0, 1, red}, {2, 1, blue}, {0, 0, white}, {2, 0, grey}}},
        {"top left", tga_3x2(0x20), 3, 2, PixelLayout::rgb8, {{0, 0, red}, {2, 0, blue}, {0, 1, white}, {2, 1, grey}}},
        {"bottom right: rows run right to left",
         tga_3x2(0x10),
         3,
         2,
         PixelLayout::rgb8,
         {{2, 1, red}, {0, 1, blue}, {2, 0, white}, {0, 0, grey}}},
        {"top right", tga_3x2(0x30), 3, 2, PixelLayout::rgb8, {{2, 0, red}, {0, 0, blue}, {2, 1, white}, {0, 1, grey}}},
    };
    for (const DecodeCase& c : cases) expect_decodes(decode_tga, c);
}

}  // namespace
