// The BMP reader: every header kind Windows and OS/2 wrote, palettes of every depth (short ones
// too), gaps before the pixels, rows from the top or the bottom, bit fields with and without
// alpha, run-length coding with its move and end codes, and files it refuses with a reason.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/format_reader_bytes.h"
#include "imaging/decode.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using L = PixelLayout;
using RGB = std::array<std::uint8_t, 3>;

// A BMP file, byte by byte. The info header is written in full and cut to `header` bytes: 12 is
// OS/2 1.x's core header (16-bit sizes, 3-byte palette entries), 16 and 64 are OS/2 2.x's, 40,
// 52, 56, 108 and 124 Windows' (52 and up hold the masks).
struct Bmp {
    // The cases fill this struct both by position and by field name, so the order of the fields
    // matters: swapping two of the numbers would still compile and build different files.
    std::uint32_t header;
    std::int32_t width, height;  // a negative height stores the rows from the top
    int bits;
    // The meaning depends on the header. In the cases 0 is plain, 1 is RLE8, 2 is RLE4, 5 is a PNG
    // and 6 is four masks; 3 is bit fields, but Huffman coding under the 64-byte header; 4 is a
    // JPEG, but 24-bit run-length coding under the 64-byte header.
    std::uint32_t compression = 0;
    std::vector<RGB> palette = {};
    // Run-length codes start with a count and a value to repeat. A count of 0 introduces something
    // else: 0 ends the row, 1 ends the picture, 2 is a move followed by the steps right and up,
    // and 3 or more is that many literal pixels, padded to an even number of bytes.
    std::string pixels = {};                  // as stored: rows(), or run-length codes
    std::array<std::uint32_t, 4> masks = {};  // red, green, blue, alpha; after a 40-byte header for
                                              // compression 3 (three) and 6 (four)
    std::size_t gap = 0;                      // bytes between the palette and the pixels
    bool zero_offset = false;                 // bfOffBits 0: the pixels follow the palette
    std::size_t offset_back = 0;              // bfOffBits this many bytes before the pixels: inside the palette
    std::uint32_t colours_used = 0xFFFFFFFF;  // written in the header; default: the palette's size
};

// Puts the parts together in file order: the 14-byte file header, the info header, masks that
// stand outside it, the palette, the gap and the pixels. The info header is built first because
// the pixels' offset is the sum of the sizes before them.
std::string bmp_file(const Bmp& b) {
    std::string info;
    if (b.header == 12) {
        // Four 16-bit fields after the size make the 12 bytes. There is no room for compression or
        // a colour count, so the palette's length shows just in the pixels' offset: with three
        // entries that is 14 + 12 + 3 * 3 = 35.
        info = le32(12) + le16(std::uint32_t(b.width)) + le16(std::uint32_t(b.height)) + le16(1) + le16(b.bits);
    } else {
        const std::uint32_t colours = b.colours_used != 0xFFFFFFFF ? b.colours_used : std::uint32_t(b.palette.size());
        // These fields add up to exactly 40 bytes, so the masks appended next land at byte 40 of
        // the header, where the longer Windows headers keep them. A negative height wraps to its
        // two's complement: -2 is written as 0xFFFFFFFE.
        info = le32(b.header) + le32(std::uint32_t(b.width)) + le32(std::uint32_t(b.height)) + le16(1) + le16(b.bits) +
               le32(b.compression) + le32(0) + le32(2835) + le32(2835) + le32(colours) + le32(0);
        if (b.header >= 52) info += le32(b.masks[0]) + le32(b.masks[1]) + le32(b.masks[2]) + le32(b.masks[3]);
        // Cuts or pads to the declared size. 16 keeps the fields up to the bits per pixel and
        // loses the compression; 52 drops the alpha mask; 64, 108 and 124 are filled up with
        // zeros. It must come after the masks are added, or they would lengthen the header beyond
        // its stated size.
        info.resize(b.header, '\0');
    }
    std::string masks;
    // A 40-byte header has no place for masks, so they follow it as a block of 12 or 16 bytes,
    // ahead of the palette. Longer headers already carry them, and writing them again would shift
    // the palette.
    if (b.header == 40 && (b.compression == 3 || b.compression == 6)) {
        masks = le32(b.masks[0]) + le32(b.masks[1]) + le32(b.masks[2]);
        if (b.compression == 6) masks += le32(b.masks[3]);
    }
    std::string palette;
    for (const RGB& c : b.palette) {
        // Entries are stored blue first, the reverse of RGB's order here. All headers but the
        // 12-byte one add a fourth, unused byte, so an entry takes 4 bytes instead of 3.
        palette += {char(c[2]), char(c[1]), char(c[0])};
        if (b.header != 12) palette += '\0';
    }
    // For a 40-byte header, two colours and a gap of 6 this is 14 + 40 + 8 + 6 = 68. Leaving out
    // any part would send the reader to the wrong byte.
    const std::size_t offset = 14 + info.size() + masks.size() + palette.size() + b.gap;
    // The gap is filled with 0xEE rather than zeros, so a reader that ignores the offset and
    // starts right after the palette picks up 238 as an index, not a plausible 0.
    const std::string body = info + masks + palette + std::string(b.gap, '\xEE') + b.pixels;
    // The offset field may differ from where the pixels really are, while the bytes themselves
    // stay in place. With four palette entries the pixels start at 14 + 40 + 16 = 70, and an
    // offset_back of 4 writes 66, the start of the last entry. zero_offset wins over offset_back.
    return "BM" + le32(std::uint32_t(14 + body.size())) + le32(0) +
           le32(b.zero_offset ? 0 : std::uint32_t(offset - b.offset_back)) + body;
}

// Uncompressed rows in the order stored, each padded to 4 bytes: a palette index a pixel (1 to 8
// bits, the leftmost pixel in the high bits) or the pixel's value in little-endian bytes.
std::string rows(int bits, const std::vector<std::vector<std::uint32_t>>& stored) {
    std::string out;
    for (const auto& values : stored) {
        // Rounds the row up to whole 32-bit units: five 2-bit pixels are 10 bits, (10 + 31) / 32 *
        // 4 = 4 bytes, and two 24-bit pixels are 48 bits, giving 8 bytes. The padding stays zero.
        std::string row((values.size() * bits + 31) / 32 * 4, '\0');
        for (std::size_t x = 0; x < values.size(); ++x) {
            if (bits >= 16) {
                // The low byte goes first, so the 24-bit value 0x112233 is stored as 33 22 11:
                // blue, green, red. Cases can therefore write colours as 0xRRGGBB.
                for (int b = 0; b < bits / 8; ++b) row[x * (bits / 8) + b] = char(values[x] >> (8 * b) & 0xFF);
            } else {
                const std::size_t bit = x * bits;
                // The shift moves the value to its place counted from the high end of the byte. At
                // 4 bits, pixel 0 is shifted by 4 and pixel 1 by 0, so indices 1, 2, 15 become
                // 0x12 0xF0. A value must fit in its bits, or it would spill into the pixel on its
                // left.
                row[bit / 8] = char(std::uint8_t(row[bit / 8]) | values[x] << (8 - bits - bit % 8));
            }
        }
        out += row;
    }
    return out;
}

// Appends one char per value, so zero bytes, which run-length codes are full of, are kept and
// counted in the length.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += char(v);
    return out;
}

const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0}, white{255, 255, 255};

std::vector<RGB> sixteen_colours() {
    std::vector<RGB> palette;
    // Entry i is (16i, 255 - 16i, i), so no two entries agree in any channel and a wrong index or
    // swapped channels show up: entry 1 is (16, 239, 1) and entry 15 is (240, 15, 15).
    for (int i = 0; i < 16; ++i) palette.push_back({std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i)});
    return palette;
}

// Red, green, blue and alpha for pixels written as 0xAARRGGBB: 0x80112233 gives red 0x11, green
// 0x22, blue 0x33 and alpha 0x80.
const std::uint32_t rgb32_masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};

// Each case lists a file, the width, height and layout expected, and some pixels as x, y and
// colour. Here y counts from the top, while a positive height stores the bottom row first: in a
// picture of two rows the first list given to rows() is checked at y = 1. Levels of fewer than 8
// bits are scaled and rounded: 16 of 31 gives 16 * 255 / 31 = 131.6, so 132, and 8 of 15 gives
// 136. The 10-bit case expects the top 8 bits: 512 becomes 128 and 3 becomes 0.
TEST(BmpReader, DecodesEveryKindBrowsersShow) {
    // What a pixel that run-length codes skip is expected to be: transparent black. Such pictures
    // come out as rgba8, while one whose codes reach all its pixels is expected as rgb8.
    const std::vector<int> clear{0, 0, 0, 0};
    // The RLE4 case, traced from the bottom row: 5, 0x12 alternates 1, 2, 1, 2, 1; 0, 0 ends the
    // row; 0, 3, 0x31, 0x20 gives the literals 3, 1, 2, whose two bytes need no padding; 0, 2, 1,
    // 1 moves from x = 3 one right and one up, to x = 4 of the top row; 1, 0x30 draws one pixel of
    // index 3, blue; 0, 1 ends the picture. The pixels passed over stay clear.
    const DecodeCase cases[] = {
        {"OS/2 1.x core header: 3-byte palette entries, 3 of them before the pixels, rows from the bottom; "
         "an index past them is black",
         bmp_file({12, 3, 2, 8, 0, {red, green, blue}, rows(8, {{0, 1, 2}, {2, 1, 5}})}),
         3,
         2,
         L::rgb8,
         {{0, 1, {255, 0, 0}}, {2, 1, {0, 0, 255}}, {0, 0, {0, 0, 255}}, {1, 0, {0, 255, 0}}, {2, 0, {0, 0, 0}}}},
        {"OS/2 2.x header of 16 bytes: 4-bit, the whole palette",
         bmp_file({16, 3, 2, 4, 0, sixteen_colours(), rows(4, {{1, 2, 15}, {0, 3, 4}})}),
         3,
         2,
         L::rgb8,
         {{0, 1, {16, 239, 1}}, {2, 1, {240, 15, 15}}, {0, 0, {0, 255, 0}}, {2, 0, {64, 191, 4}}}},
        {"OS/2 2.x header of 64 bytes: 1-bit",
         bmp_file({64, 3, 2, 1, 0, {black, white}, rows(1, {{1, 0, 1}, {0, 1, 0}})}),
         3,
         2,
         L::rgb8,
         {{0, 1, {255, 255, 255}}, {1, 1, {0, 0, 0}}, {1, 0, {255, 255, 255}}, {2, 0, {0, 0, 0}}}},
        {"OS/2 2.x 24-bit run-length coding: a run, an odd stretch of literal pixels",
         bmp_file({64, 3, 2, 24, 4, {}, bytes({3, 1, 2, 3, 0, 0, 0, 3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 1})}),
         3,
         2,
         L::rgb8,
         {{0, 1, {3, 2, 1}}, {2, 1, {3, 2, 1}}, {0, 0, {30, 20, 10}}, {2, 0, {90, 80, 70}}}},
        {"40-byte header: an 8-bit palette shorter than the gap before the pixels",
         bmp_file({.header = 40,
                   .width = 3,
                   .height = 2,
                   .bits = 8,
                   .palette = {red, green},
                   .pixels = rows(8, {{0, 1, 0}, {1, 0, 1}}),
                   .gap = 6}),
         3,
         2,
         L::rgb8,
         {{0, 1, {255, 0, 0}}, {1, 1, {0, 255, 0}}, {0, 0, {0, 255, 0}}, {1, 0, {255, 0, 0}}}},
        {"8-bit indices past a palette of 2 are black",
         bmp_file({40, 3, 1, 8, 0, {red, green}, rows(8, {{0, 200, 1}})}),
         3,
         1,
         L::rgb8,
         {{0, 0, {255, 0, 0}}, {1, 0, {0, 0, 0}}, {2, 0, {0, 255, 0}}}},
        {"1-bit with a palette of 1: index 1 is black",
         bmp_file({40, 4, 1, 1, 0, {white}, rows(1, {{0, 1, 0, 1}})}),
         4,
         1,
         L::rgb8,
         {{0, 0, {255, 255, 255}}, {1, 0, {0, 0, 0}}, {3, 0, {0, 0, 0}}}},
        {"2-bit palette",
         bmp_file({40, 5, 1, 2, 0, {red, green, blue, white}, rows(2, {{0, 1, 2, 3, 1}})}),
         5,
         1,
         L::rgb8,
         {{0, 0, {255, 0, 0}}, {1, 0, {0, 255, 0}}, {2, 0, {0, 0, 255}}, {3, 0, {255, 255, 255}}, {4, 0, {0, 255, 0}}}},
        {"24-bit, rows from the top (a negative height)",
         bmp_file({40, 2, -2, 24, 0, {}, rows(24, {{0x112233, 0x445566}, {0x778899, 0xAABBCC}})}),
         2,
         2,
         L::rgb8,
         {{0, 0, {0x11, 0x22, 0x33}},
          {1, 0, {0x44, 0x55, 0x66}},
          {0, 1, {0x77, 0x88, 0x99}},
          {1, 1, {0xAA, 0xBB, 0xCC}}}},
        // The offset points at the palette's last entry (bytes 1, 0, 3, 0): Chromium reads the
        // palette whole all the same, that entry included, and the row from the offset.
        {"the pixels' offset inside the palette",
         bmp_file({.header = 40,
                   .width = 3,
                   .height = 1,
                   .bits = 8,
                   .palette = {red, green, blue, {3, 0, 1}},
                   .pixels = rows(8, {{2, 2, 2}}),
                   .offset_back = 4}),
         3,
         1,
         L::rgb8,
         {{0, 0, {0, 255, 0}}, {1, 0, {255, 0, 0}}, {2, 0, {3, 0, 1}}}},
        {"pixel offset 0: the pixels follow the palette",
         bmp_file({.header = 40,
                   .width = 2,
                   .height = 1,
                   .bits = 8,
                   .palette = {red, blue},
                   .pixels = rows(8, {{1, 0}}),
                   .zero_offset = true}),
         2,
         1,
         L::rgb8,
         {{0, 0, {0, 0, 255}}, {1, 0, {255, 0, 0}}}},
        {"24-bit with a palette for other displays, skipped",
         bmp_file({40, 1, 1, 24, 0, {red, green, blue}, rows(24, {{0x102030}})}),
         1,
         1,
         L::rgb8,
         {{0, 0, {0x10, 0x20, 0x30}}}},
        {"plain 16-bit: 5 bits a colour, levels rounded",
         bmp_file({40, 2, 1, 16, 0, {}, rows(16, {{31u << 10 | 3u << 5 | 16u, 0x7FFF}})}),
         2,
         1,
         L::rgb8,
         {{0, 0, {255, 25, 132}}, {1, 0, {255, 255, 255}}}},
        {"16-bit bit fields 5-6-5 after a 40-byte header",
         bmp_file({.header = 40,
                   .width = 1,
                   .height = 1,
                   .bits = 16,
                   .compression = 3,
                   .pixels = rows(16, {{1u << 11 | 63u << 5 | 3u}}),
                   .masks = {0xF800, 0x07E0, 0x001F, 0}}),
         1,
         1,
         L::rgb8,
         {{0, 0, {8, 255, 25}}}},
        {"52-byte header: 32-bit bit fields 10 bits wide, in the header",
         bmp_file({.header = 52,
                   .width = 1,
                   .height = 1,
                   .bits = 32,
                   .compression = 3,
                   .pixels = rows(32, {{1023u << 20 | 512u << 10 | 3u}}),
                   .masks = {0x3FF00000, 0x000FFC00, 0x3FF, 0}}),
         1,
         1,
         L::rgb8,
         {{0, 0, {255, 128, 0}}}},
        {"56-byte header: 16-bit bit fields 4-4-4-4 with alpha, a gap before the pixels",
         bmp_file({.header = 56,
                   .width = 2,
                   .height = 1,
                   .bits = 16,
                   .compression = 3,
                   .pixels = rows(16, {{0xF0F0, 0x8F00}}),
                   .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                   .gap = 4}),
         2,
         1,
         L::rgba8,
         {{0, 0, {0, 255, 0, 255}}, {1, 0, {255, 0, 0, 136}}}},
        {"V4 header (108): 32-bit bit fields with alpha, a gap before the pixels",
         bmp_file({.header = 108,
                   .width = 2,
                   .height = 1,
                   .bits = 32,
                   .compression = 3,
                   .pixels = rows(32, {{0x80112233, 0xFF445566}}),
                   .masks = {rgb32_masks[0], rgb32_masks[1], rgb32_masks[2], rgb32_masks[3]},
                   .gap = 12}),
         2,
         1,
         L::rgba8,
         {{0, 0, {0x11, 0x22, 0x33, 0x80}}, {1, 0, {0x44, 0x55, 0x66, 0xFF}}}},
        {"V5 header (124): plain 32-bit takes the alpha its header's mask names, and ignores its colour masks",
         bmp_file({.header = 124,
                   .width = 1,
                   .height = 1,
                   .bits = 32,
                   .pixels = rows(32, {{0x40AABBCC}}),
                   .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
                   .gap = 8}),
         1,
         1,
         L::rgba8,
         {{0, 0, {0xAA, 0xBB, 0xCC, 0x40}}}},
        {"V5 header: 32-bit bit fields whose alpha is 0 throughout are opaque",
         bmp_file({.header = 124,
                   .width = 2,
                   .height = 1,
                   .bits = 32,
                   .compression = 3,
                   .pixels = rows(32, {{0x00112233, 0x00445566}}),
                   .masks = {rgb32_masks[0], rgb32_masks[1], rgb32_masks[2], rgb32_masks[3]}}),
         2,
         1,
         L::rgb8,
         {{0, 0, {0x11, 0x22, 0x33}}, {1, 0, {0x44, 0x55, 0x66}}}},
        {"40-byte header: plain 32-bit ignores the fourth byte",
         bmp_file({40, 2, 1, 32, 0, {}, rows(32, {{0x80112233, 0x01445566}})}),
         2,
         1,
         L::rgb8,
         {{0, 0, {0x11, 0x22, 0x33}}, {1, 0, {0x44, 0x55, 0x66}}}},
        {"four masks after a 40-byte header (compression 6): 16-bit 1-5-5-5",
         bmp_file({.header = 40,
                   .width = 2,
                   .height = 1,
                   .bits = 16,
                   .compression = 6,
                   .pixels = rows(16, {{0xFC00, 0x001F}}),
                   .masks = {0x7C00, 0x03E0, 0x001F, 0x8000}}),
         2,
         1,
         L::rgba8,
         {{0, 0, {255, 0, 0, 255}}, {1, 0, {0, 0, 255, 0}}}},
        {"RLE8: a run, a literal stretch, a move, ends of rows and of the picture; skipped pixels transparent",
         bmp_file({40, 4, 3, 8, 1, {red, green, blue}, bytes({2, 0, 0, 0,      /**/ 0, 3, 1, 2, 1, 0, 1,
                                                              2, 0, 0, /**/ 0, 2,      2, 0, 2, 1, 0, 1})}),
         4,
         3,
         L::rgba8,
         {{0, 2, {255, 0, 0, 255}},
          {1, 2, {255, 0, 0, 255}},
          {2, 2, clear},
          {3, 2, clear},
          {0, 1, {0, 255, 0, 255}},
          {1, 1, {0, 0, 255, 255}},
          {2, 1, {0, 255, 0, 255}},
          {3, 1, {0, 0, 255, 255}},
          {0, 0, clear},
          {1, 0, clear},
          {2, 0, {0, 255, 0, 255}},
          {3, 0, {0, 255, 0, 255}}}},
        {"RLE4: alternating indices, a literal stretch, a move down, the end before the last pixels",
         bmp_file({40,
                   5,
                   3,
                   4,
                   2,
                   {black, red, green, blue},
                   bytes({5, 0x12, 0, 0, /**/ 0, 3, 0x31, 0x20, 0, 2, 1, 1, 1, 0x30, 0, 1})}),
         5,
         3,
         L::rgba8,
         {{0, 2, {255, 0, 0, 255}},
          {1, 2, {0, 255, 0, 255}},
          {4, 2, {255, 0, 0, 255}},
          {0, 1, {0, 0, 255, 255}},
          {1, 1, {255, 0, 0, 255}},
          {2, 1, {0, 255, 0, 255}},
          {3, 1, clear},
          {4, 1, clear},
          {0, 0, clear},
          {4, 0, {0, 0, 255, 255}}}},
        {"RLE8 that reaches every pixel is opaque",
         bmp_file({40, 2, 1, 8, 1, {red, green}, bytes({2, 1, 0, 1})}),
         2,
         1,
         L::rgb8,
         {{0, 0, {0, 255, 0}}, {1, 0, {0, 255, 0}}}},
    };
    // Calls the BMP reader itself, not the decode table, so these cases do not depend on how a
    // file's format is recognised.
    for (const auto& c : cases) expect_decodes(decode_bmp, c);
}

TEST(BmpReader, RefusesWhatBrowsersDoNotShowWithTheReason) {
    // The good file that three of the cases damage. Its two rows of 6 bytes are padded to 8, so it
    // is 14 + 40 + 16 = 70 bytes long. Cutting off 3 removes the last row's two padding bytes and
    // one byte of a real pixel; cutting 2 would lose padding alone.
    const std::string plain = bmp_file({40, 2, 2, 24, 0, {}, rows(24, {{1, 2}, {3, 4}})});
    std::string inside = plain;
    // Bytes 10 to 13 hold the pixels' offset. The headers end at 54, so 30 points into the middle
    // of them.
    inside.replace(10, 4, le32(30));
    std::string odd_header = plain;
    // Bytes 14 to 17 hold the info header's size. The 70-byte file is also too short for a header
    // of 200, yet the reason expected is the unsupported size, not truncation.
    odd_header.replace(14, 4, le32(200));
    // Each text must appear in the reason, so a file refused on other grounds fails the case. The
    // two huge pictures carry no pixels at all: the size limit has to be checked before the data
    // is looked for. 100000 * 100000 * 3 bytes is about 28 GiB, and 30000 * 30000 * 4 about 3.4
    // GiB. The move off the picture goes two rows up from the first of two rows.
    const FailureCase cases[] = {
        {"a JPEG inside", bmp_file({40, 2, 2, 0, 4, {}, "\xFF\xD8"}), "holding a JPEG picture"},
        {"a PNG inside", bmp_file({40, 2, 2, 0, 5, {}, "\x89PNG"}), "holding a PNG picture"},
        {"unknown compression", bmp_file({40, 2, 2, 8, 9, {red}, rows(8, {{0, 0}, {0, 0}})}), "unknown compression 9"},
        {"Huffman-coded OS/2", bmp_file({64, 2, 2, 1, 3, {black, white}, "\0\0"}), "Huffman"},
        {"a header of 200 bytes", odd_header, "unsupported header size 200"},
        {"the pixels' offset inside the headers", inside, "lies inside the headers"},
        {"rows cut short", plain.substr(0, plain.size() - 3), "the file is truncated"},
        {"run-length data without its end", bmp_file({40, 4, 2, 8, 1, {red}, bytes({4, 0, 0, 0, 2})}),
         "run-length data ends before the picture does"},
        {"a run-length move off the picture", bmp_file({40, 4, 2, 8, 1, {red}, bytes({0, 2, 1, 2, 0, 1})}),
         "a run-length move leads off the picture"},
        {"colour masks on 24-bit pixels", bmp_file({40, 1, 1, 24, 3, {}, rows(24, {{0}})}),
         "colour masks with 24 bits"},
        {"64 bits a pixel", bmp_file({40, 1, 1, 64, 0, {}, std::string(8, '\0')}), "64 bits a pixel is not supported"},
        {"width 0", bmp_file({40, 0, 1, 24, 0, {}, ""}), "not positive"},
        {"100000 rows from the top of 100000", bmp_file({40, 100000, -100000, 24, 0, {}, ""}),
         "would take more than 512 MiB"},
        {"a run-length picture of 30000 × 30000 (RGBA)", bmp_file({40, 30000, 30000, 8, 1, {red}, ""}), "8-bit RGBA"},
    };
    // Through the decode table, which names the format in the reasons; the size limit's reason
    // is its own.
    for (const auto& c : cases)
        expect_fails([](FileBytes file, Image& out) { decode_bytes(file, "picture.bmp", out); }, c);
}

TEST(BmpReader, DamagedFilesDecodeOrFail) {
    // The RLE8 stream of the decoding test, with a run, literals, a move and both end codes. One
    // changed byte can turn a count into a move or an end, so the position has to be checked at
    // each code.
    expect_survives_damage(decode_bmp,
                           bmp_file({40, 4, 3, 8, 1, {red, green, blue}, bytes({2, 0, 0, 0, 0, 3, 1, 2, 1, 0, 1,
                                                                                2, 0, 0, 0, 2, 2, 0, 2, 1, 0, 1})}));
    // Here counts are in pixels of three bytes: the three literals take 9 bytes and one of
    // padding. A damaged count shifts the reading of what follows.
    expect_survives_damage(
        decode_bmp,
        bmp_file({64, 3, 2, 24, 4, {}, bytes({3, 1, 2, 3, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1})}));
    // The masks are read from the file, so damage can leave them empty, overlapping or with holes
    // between their bits.
    expect_survives_damage(decode_bmp, bmp_file({.header = 56,
                                                 .width = 2,
                                                 .height = 1,
                                                 .bits = 16,
                                                 .compression = 3,
                                                 .pixels = rows(16, {{0xF0F0, 0x8F00}}),
                                                 .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}}));
    // Covers the 16-bit sizes and 3-byte entries of the core header, with a palette of two and an
    // index of 5 that lies past it even before any damage.
    expect_survives_damage(decode_bmp, bmp_file({12, 3, 2, 4, 0, {red, green}, rows(4, {{0, 1, 5}, {1, 0, 1}})}));
}

}  // namespace
