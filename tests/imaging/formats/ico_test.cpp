// The ICO reader: bitmap entries of every depth, PNG entries, the choice among entries, and
// directories or bitmaps that lie.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/format_reader_bytes.h"
#include "imaging/decode.h"
#include "support/fixtures.h"
#include "support/ico_file.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using L = PixelLayout;
using RGB = Dib::Colour;

// Entry i is (16i, 255 − 16i, i), so no two entries share a value in any channel and a wrong index
// shows in all three. Index 5, for example, is (80, 175, 5), which the 4-bit case expects at (2,
// 1), where 2 + 3 × 1 = 5.
std::vector<RGB> sixteen_colours() {
    std::vector<RGB> palette;
    // With i at most 15 the products stay within 0 to 240, so the casts to a byte lose nothing.
    for (int i = 0; i < 16; ++i) palette.push_back({std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i)});
    return palette;
}

// The first function of each bitmap gives a pixel's palette index or packed colour, the second
// whether the AND mask hides it. A hidden pixel keeps its colour and gets alpha 0: at 24 bits, (1,
// 1) is 0x102030 + 1 + 16 = 0x102041 with alpha 0. In the 1-bit case (0, 0) is black and (0, 1)
// white, so rows read in the wrong order would swap them.
TEST(IcoReader, DecodesBitmapEntriesOfEveryDepth) {
    const std::vector<int> opaque_black{0, 0, 0, 255}, opaque_white{255, 255, 255, 255};
    // The last two cases hold the same three bitmaps in opposite orders, so a reader that merely
    // kept the first or the last of equal sizes would fail one of them. The red 2 × 2 entry is the
    // deepest of the three and still must lose, because size is compared before depth.
    const DecodeCase cases[] = {
        {"1-bit, AND mask gives transparency, rows from the bottom",
         ico_file({dib_bytes({3,
                              2,
                              1,
                              {{0, 0, 0}, {255, 255, 255}},
                              [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2; },
                              [](std::uint32_t x, std::uint32_t y) { return x == 2 && y == 0; }})}),
         3,
         2,
         L::rgba8,
         {{0, 0, opaque_black}, {1, 0, opaque_white}, {2, 0, {0, 0, 0, 0}}, {0, 1, opaque_white}}},
        {"4-bit",
         ico_file(
             {dib_bytes({3, 2, 4, sixteen_colours(), [](std::uint32_t x, std::uint32_t y) { return x + 3 * y; }})}),
         3,
         2,
         L::rgba8,
         {{0, 0, {0, 255, 0, 255}}, {2, 1, {80, 175, 5, 255}}}},
        {"8-bit with a short palette",
         ico_file({dib_bytes({3,
                              1,
                              8,
                              {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}},
                              [](std::uint32_t x, std::uint32_t) { return x; },
                              [](std::uint32_t x, std::uint32_t) { return x == 0; }})}),
         3,
         1,
         L::rgba8,
         {{0, 0, {10, 20, 30, 0}}, {1, 0, {40, 50, 60, 255}}, {2, 0, {70, 80, 90, 255}}}},
        {"16-bit, 5 bits a colour, AND mask gives transparency",
         ico_file({dib_bytes({2,
                              1,
                              16,
                              {},
                              [](std::uint32_t x, std::uint32_t) { return x ? 0x7C00u : 0x001Fu; },
                              [](std::uint32_t x, std::uint32_t) { return x == 1; }})}),
         2,
         1,
         L::rgba8,
         {{0, 0, {0, 0, 255, 255}}, {1, 0, {255, 0, 0, 0}}}},
        {"24-bit",
         ico_file({dib_bytes({2,
                              2,
                              24,
                              {},
                              [](std::uint32_t x, std::uint32_t y) { return 0x102030u + x + 16 * y; },
                              [](std::uint32_t x, std::uint32_t y) { return x == 1 && y == 1; }})}),
         2,
         2,
         L::rgba8,
         {{0, 0, {0x10, 0x20, 0x30, 255}}, {1, 1, {0x10, 0x20, 0x41, 0}}}},
        {"32-bit keeps its own alpha over the mask",
         ico_file({dib_bytes({2,
                              2,
                              32,
                              {},
                              [](std::uint32_t x, std::uint32_t) { return x ? 0x80FF0000u : 0xFF00FF00u; },
                              [](std::uint32_t, std::uint32_t) { return true; }})}),
         2,
         2,
         L::rgba8,
         {{0, 0, {0, 255, 0, 255}}, {1, 1, {255, 0, 0, 128}}}},
        {"32-bit with alpha all 0 uses the mask",
         ico_file({dib_bytes({2,
                              1,
                              32,
                              {},
                              [](std::uint32_t, std::uint32_t) { return 0x00112233u; },
                              [](std::uint32_t x, std::uint32_t) { return x == 0; }})}),
         2,
         1,
         L::rgba8,
         {{0, 0, {0x11, 0x22, 0x33, 0}}, {1, 0, {0x11, 0x22, 0x33, 255}}}},
        {"largest entry wins; of equal sizes the deeper, listed first",
         ico_file({dib_bytes(solid_dib(2, 32, 0xFFFF0000)), dib_bytes(solid_dib(4, 24, 0x0000FF)),
                   dib_bytes(solid_dib(4, 8, 0x00FF00))}),
         4,
         4,
         L::rgba8,
         {{3, 3, {0, 0, 255, 255}}}},
        {"largest entry wins; of equal sizes the deeper, listed last",
         ico_file({dib_bytes(solid_dib(4, 8, 0x00FF00)), dib_bytes(solid_dib(4, 24, 0x0000FF)),
                   dib_bytes(solid_dib(2, 32, 0xFFFF0000))}),
         4,
         4,
         L::rgba8,
         {{3, 3, {0, 0, 255, 255}}}},
    };
    for (const auto& c : cases) expect_decodes(decode_ico, c);
}

TEST(IcoReader, DecodesPngEntriesAndChoosesByTheirRealSize) {
    TempDir dir;
    // Neither side is one of the usual icon sizes and the two differ, so a size that is guessed or
    // has its sides swapped is noticed.
    Pixels picture{40, 30, 4, {}};
    // Alpha 0x80 shows that the PNG's own transparency comes through. As every pixel is the same,
    // the check at (39, 29) is there to reach the last column and row.
    for (std::uint32_t i = 0; i < 40 * 30; ++i) picture.samples.insert(picture.samples.end(), {0x33, 0x66, 0xCC, 0x80});
    write_png(dir / "entry.png", picture);
    const std::string png = read_file(dir / "entry.png");
    // The 16×16 bitmap is listed first and is deeper; the PNG is larger and wins.
    expect_decodes(decode_ico, {"PNG entry",
                                ico_file({dib_bytes(solid_dib(16, 32, 0xFFFFFFFF)), png}),
                                40,
                                30,
                                L::rgba8,
                                {{39, 29, {0x33, 0x66, 0xCC, 0x80}}}});
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so a PNG cut at 120 bytes still
    // states its size and breaks off only after that. The small bitmap beside it puts both kinds
    // of entry in the damaged file.
    expect_survives_damage(decode_ico, ico_file({dib_bytes(solid_dib(2, 1, 0)), png.substr(0, 120)}));
}

TEST(IcoReader, ReadsIconsThatImageMagickWrites) {
    TempDir dir;
    // The gradient runs from red at the top to blue at the bottom, which lets the checks below
    // tell a picture that is upside down. The conversions are asserted because everything after
    // them reads their files.
    ASSERT_TRUE(convert({"-size", "64x48", "gradient:red-blue", dir / "a.png"}));
    ASSERT_TRUE(convert({dir / "a.png", "-define", "icon:auto-resize=48,16", dir / "dib.ico"}));
    // A directory entry has one byte for each side, and 256 is stored there as 0. A reader that
    // took the 0 literally would choose the 32 × 32 entry.
    ASSERT_TRUE(convert({dir / "a.png", "-define", "icon:auto-resize=256,32", dir / "png.ico"}));
    Image dib, png;
    decode_ico(bytes_of(read_file(dir / "dib.ico")), dib);  // 32-bit bitmap entries
    EXPECT_EQ(dib.width, 48u);
    EXPECT_EQ(dib.height, 48u);
    EXPECT_EQ(dib.layout, L::rgba8);
    // Resizing blends neighbouring rows, so the edge rows need not be pure red or blue; the checks
    // ask for more than 240 instead of exactly 255.
    EXPECT_GT(pixel_at(dib, 24, 0)[0], 240) << "red at the top";
    EXPECT_GT(pixel_at(dib, 24, 47)[2], 240) << "blue at the bottom";
    decode_ico(bytes_of(read_file(dir / "png.ico")), png);  // the 256 entry is a PNG
    EXPECT_EQ(png.width, 256u);
    EXPECT_EQ(png.height, 256u);
    EXPECT_GT(pixel_at(png, 128, 0)[0], 240);
}

// Each case spoils one thing and names text that the reason must contain, so a file refused for
// some other cause still fails the test.
TEST(IcoReader, RefusesBrokenAndLyingFiles) {
    const std::string one_bit = dib_bytes(solid_dib(4, 1, 0));
    std::string outside = ico_file({one_bit});
    // The directory starts after a 6-byte header, and an entry keeps its picture's offset in its
    // bytes 12 to 15. Offset 1000 is far past the end of a file with one tiny bitmap.
    outside.replace(6 + 12, 4, le32(1000));
    Dib compressed = solid_dib(2, 8, 0);
    // 1 is BI_RLE8, which belongs to 8-bit bitmaps, so the depth is acceptable and the compression
    // alone must cause the refusal.
    compressed.compression = 1;
    // The bytes are a 40-byte header, one palette colour of 4, four rows of 4, then the mask. The
    // cuts below rely on this: 40 + 4 + 10 ends inside the third row, and 40 + 4 + 16 ends exactly
    // where the mask would begin.
    const std::string eight_bit = dib_bytes(solid_dib(4, 8, 0));
    // The height in an icon's bitmap header counts the colour rows and the mask rows together, so
    // 200000 means 100000 rows. At four bytes a pixel that is 40 GB, and the 40 bytes here are the
    // header alone, with no pixels after it.
    const std::string huge_header = le32(40) + le32(100000) + le32(200000) + le16(1) + le16(32) + std::string(24, '\0');
    // An entry that begins with these eight bytes is read as a PNG, not as a bitmap header, so
    // both PNG cases start with them.
    const std::string png_signature = "\x89PNG\r\n\x1A\n";
    const FailureCase cases[] = {
        {"empty", "", "header ends early"},
        {"not an icon", le16(0) + le16(3) + le16(1), "not an icon"},
        {"no pictures", le16(0) + le16(1) + le16(0), "no pictures"},
        {"directory cut short", ico_file({one_bit, one_bit}).substr(0, 30), "directory of 2 pictures ends early"},
        {"entry beyond the end of the file", outside, "lies outside the file"},
        {"64-bit bitmap", ico_file({le32(40) + le32(2) + le32(4) + le16(1) + le16(64) + std::string(24, '\0')}),
         "64 bits a pixel is not supported"},
        {"compressed bitmap", ico_file({dib_bytes(compressed)}), "compressed"},
        {"bitmap header cut short", ico_file({one_bit.substr(0, 30)}), "bitmap header of the picture ends early"},
        {"colours cut short", ico_file({eight_bit.substr(0, 40 + 4 + 10)}),
         "the file ends before the picture's colours do"},
        {"mask missing", ico_file({eight_bit.substr(0, 40 + 4 + 16)}), "transparency mask"},
        {"100000×100000 bitmap", ico_file({huge_header}), "512 MiB"},
        {"bitmap of width 0", ico_file({le32(40) + le32(0) + le32(2) + le16(1) + le16(32) + std::string(24, '\0')}),
         "not positive"},
        {"PNG header cut short", ico_file({png_signature + "\0\0\0\x0DIHDR"}), "PNG header ends early"},
        {"PNG data missing",
         ico_file({png_signature + std::string("\0\0\0\x0DIHDR", 8) + be32(4) + be32(4) + "\x08\x06" +
                   std::string(7, '\0')}),
         "ICO: PNG: invalid chunk checksum"},
    };
    // Through the decode table, which names the format in the reasons.
    for (const auto& c : cases) expect_fails([](FileBytes file, Image& out) { decode_as(file, "ico", out); }, c);
    // The three entries take different paths: 1-bit with a palette, 32-bit with its own
    // half-transparent alpha, and 4-bit with rows of 3 pixels, which end in the middle of a byte.
    expect_survives_damage(decode_ico,
                           ico_file({one_bit, dib_bytes(solid_dib(2, 32, 0x80FF0000)), dib_bytes(solid_dib(3, 4, 1))}));
}

}  // namespace

namespace {

// A cursor is an icon file of type 2 whose directory holds hot spots where icons keep their
// planes and bit counts: read by the icon reader, its reasons named after the cursor.
TEST(IcoReader, CursorsAreReadAsIcons) {
    std::string cursor = ico_file({dib_bytes(solid_dib(4, 8, 0x00FF00)), dib_bytes(solid_dib(2, 32, 0xFFFF0000))});
    // Bytes 2 and 3 of the file hold its type: 1 for an icon, 2 for a cursor.
    cursor.replace(2, 2, le16(2));
    // Each 16-byte entry gets hot spot (3, 1) at its bytes 4 to 7. Read as an icon's fields these
    // would mean 3 planes and 1 bit a pixel, which neither bitmap has.
    for (std::size_t entry = 0; entry < 2; ++entry) cursor.replace(6 + 16 * entry + 4, 4, le16(3) + le16(1));
    Image image;
    // The upper-case extension checks that the format is found whatever the case of the name.
    ASSERT_NO_THROW(decode_bytes(bytes_of(cursor), "arrow.CUR", image));
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(pixel_at(image, 3, 3), (std::vector<int>{0, 255, 0, 255}));
    // Two entries need 6 + 2 × 16 = 38 bytes, so 30 bytes end inside the second one.
    expect_fails([](FileBytes file, Image& out) { decode_bytes(file, "arrow.cur", out); },
                 {"cursor cut short", cursor.substr(0, 30), "CUR: the directory of 2 pictures ends early"});
}

// Old 1-bit cursors with AND masks whose directory or header says less or more than they hold,
// which Chromium shows all the same: it reads an entry from its offset on, whatever size the
// directory gives, and takes a palette count past what the depth indexes as the depth's.
TEST(IcoReader, ShowsOneBitCursorsAsChromiumDoes) {
    // 4 × 2: black, white, white, black / white, white, black, white; the top right pixel transparent.
    const std::string arrow = dib_bytes({4,
                                         2,
                                         1,
                                         {{0, 0, 0}, {255, 255, 255}},
                                         [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0 ? 0 : 1; },
                                         [](std::uint32_t x, std::uint32_t y) { return x == 3 && y == 0; }});
    // Builds the file afresh on each call, so one case's false values do not carry over into the
    // next. Only the stated numbers change; the bitmap's bytes and its offset stay as they are.
    const auto cursor = [&](std::uint32_t directory_size, std::uint32_t colours_used) {
        std::string file = ico_file({arrow});
        file.replace(2, 2, le16(2));
        file.replace(6 + 8, 4, le32(directory_size));
        // The bitmap starts after the 6-byte header and the single 16-byte entry, at 22, which
        // puts this field at byte 54.
        file.replace(6 + 16 + 32, 4, le32(colours_used));  // the bitmap header's biClrUsed
        return file;
    };
    // The mask is left out of the stated size only and its bytes are still in the file, unlike the
    // "mask missing" case above, where the file itself ends and the picture is refused.
    const std::size_t without_mask = arrow.size() - 2 * 4;  // the mask: two rows of 4 bytes
    const std::vector<int> black{0, 0, 0, 255}, white{255, 255, 255, 255}, clear{0, 0, 0, 0};
    // Pixel (3, 0) has index 0, black, and is hidden by the mask, hence all zeros; (2, 1) has the
    // same index and stays opaque. One list serves all the cases because none of the false numbers
    // may change the picture.
    const std::vector<PixelCheck> expected = {{0, 0, black}, {1, 0, white}, {3, 0, clear}, {0, 1, white},
                                              {1, 1, white}, {2, 1, black}, {3, 1, white}};
    // A palette count of 16 taken at its word would skip 16 × 4 = 64 bytes of colours where 2 × 4
    // = 8 are stored, and the rows would be looked for 56 bytes too late.
    const DecodeCase cases[] = {
        {"the directory's size leaves out the mask", cursor(std::uint32_t(without_mask), 2), 4, 2, L::rgba8, expected},
        {"the directory's size is 0", cursor(0, 2), 4, 2, L::rgba8, expected},
        {"a palette count of 16 for 2 entries", cursor(std::uint32_t(arrow.size()), 16), 4, 2, L::rgba8, expected},
    };
    for (const auto& c : cases)
        expect_decodes([](FileBytes file, Image& out) { decode_bytes(file, "arrow.cur", out); }, c);
}

}  // namespace
