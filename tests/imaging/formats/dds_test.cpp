// The DDS reader: DXT1/3/5 blocks through libsquish, uncompressed pixels under channel masks, the
// DX10 header, and files whose header and data disagree.

#include <gtest/gtest.h>

#include <string>

#include "support/format_reader_bytes.h"
#include "support/dds_file.h"
#include "support/fixtures.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using L = PixelLayout;
using namespace std::string_literals;
using namespace mosaiko::test::dds;

// A DX10 header naming `dxgi_format`, before the data.
std::string dx10(std::uint32_t dxgi_format) { return le32(dxgi_format) + le32(3) + le32(0) + le32(1) + le32(0); }

// The DXT1 cases turn on endpoint order. With the numerically larger colour first, a block has
// four opaque colours. With the smaller first, as in the 1-bit alpha case, index 3 means
// transparent black. Indices take two bits a pixel from the low end, so 0x04 gives pixel 0 index 0
// and pixel 1 index 1, while 0xC0 gives pixel 3 index 3. A 5×3 picture still takes two whole
// blocks, and x = 4 is the first column of the second.
TEST(DdsReader, DecodesBlocksAndUncompressedPixels) {
    // Samples are worked out by hand. DXT3 stores four bits of alpha a pixel, low nibble first:
    // 0xF8 gives 8, widened to 0x88, then 15, widened to 255. The DXT5 block has alpha endpoints
    // 255 and 0, and index byte 0x01 picks the second for pixel 0 and the first for pixel 1. Masks
    // apply to the little-endian pixel, so bytes 1 2 3 4 are 0x04030201 and the red mask 0xFF0000
    // yields 3. In R5G6B5, blue 16 of 31 becomes 16 × 255 / 31 = 131.6, hence 132.
    const DecodeCase cases[] = {
        {"DXT1",
         dds_file(4, 4, compressed("DXT1"), colour_block(red565, blue565, "\x04\0\0\0"s)),
         4,
         4,
         L::rgba8,
         {{0, 0, {255, 0, 0, 255}}, {1, 0, {0, 0, 255, 255}}, {3, 3, {255, 0, 0, 255}}}},
        {"DXT1 with 1-bit alpha",
         dds_file(4, 4, compressed("DXT1"), colour_block(blue565, red565, "\xC0\0\0\0"s)),
         4,
         4,
         L::rgba8,
         {{0, 0, {0, 0, 255, 255}}, {3, 0, {0, 0, 0, 0}}}},
        {"DXT1 with partial blocks",
         dds_file(5, 3, compressed("DXT1"), colour_block(red565, 0) + colour_block(blue565, 0)),
         5,
         3,
         L::rgba8,
         {{3, 2, {255, 0, 0, 255}}, {4, 2, {0, 0, 255, 255}}}},
        {"DXT3",
         dds_file(4, 4, compressed("DXT3"), "\xF8"s + std::string(7, '\xFF') + colour_block(red565, 0)),
         4,
         4,
         L::rgba8,
         {{0, 0, {255, 0, 0, 0x88}}, {1, 0, {255, 0, 0, 255}}, {0, 1, {255, 0, 0, 255}}}},
        {"DXT5",
         dds_file(4, 4, compressed("DXT5"), "\xFF\x00\x01\0\0\0\0\0"s + colour_block(green565, 0)),
         4,
         4,
         L::rgba8,
         {{0, 0, {0, 255, 0, 0}}, {1, 0, {0, 255, 0, 255}}}},
        {"DX10 BC1",
         dds_file(4, 4, compressed("DX10"), dx10(71) + colour_block(red565, 0)),
         4,
         4,
         L::rgba8,
         {{2, 2, {255, 0, 0, 255}}}},
        {"DX10 B8G8R8A8",
         dds_file(1, 1, compressed("DX10"), dx10(87) + "\x01\x02\x03\x04"),
         1,
         1,
         L::rgba8,
         {{0, 0, {3, 2, 1, 4}}}},
        {"A8R8G8B8",
         dds_file(2, 1, {rgb | alpha_pixels, std::string(4, '\0'), 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                  "\x01\x02\x03\x04\x05\x06\x07\x08"),
         2,
         1,
         L::rgba8,
         {{0, 0, {3, 2, 1, 4}}, {1, 0, {7, 6, 5, 8}}}},
        {"X8R8G8B8 has no alpha",
         dds_file(1, 1, {rgb, std::string(4, '\0'), 32, 0xFF0000, 0xFF00, 0xFF, 0}, "\x01\x02\x03\x04"),
         1,
         1,
         L::rgb8,
         {{0, 0, {3, 2, 1}}}},
        {"R8G8B8",
         dds_file(2, 2, {rgb, std::string(4, '\0'), 24, 0xFF0000, 0xFF00, 0xFF, 0},
                  "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"),
         2,
         2,
         L::rgb8,
         {{0, 0, {3, 2, 1}}, {1, 1, {12, 11, 10}}}},
        {"R5G6B5 scales every channel to 0…255",
         dds_file(3, 1, {rgb, std::string(4, '\0'), 16, 0xF800, 0x07E0, 0x001F, 0},
                  le16(0xF800) + le16(0x07E0) + le16(0x0010)),
         3,
         1,
         L::rgb8,
         {{0, 0, {255, 0, 0}}, {1, 0, {0, 255, 0}}, {2, 0, {0, 0, 132}}}},
        {"8-bit luminance",
         dds_file(1, 1, {luminance, std::string(4, '\0'), 8, 0xFF, 0, 0, 0}, "\x4D"),
         1,
         1,
         L::rgb8,
         {{0, 0, {77, 77, 77}}}},
    };
    for (const auto& c : cases) expect_decodes(decode_dds, c);
}

// Luminance, with and without alpha, 8 and 16 bits a pixel: grey to all three channels. The
// forms writers use: DDPF_LUMINANCE with its masks, D3D9's format numbers in place of a FourCC
// (L8 50, A8L8 51, A4L4 52, L16 81), DX10's single-channel formats, and A8L8 with 8 in its bit
// count (16 bits a pixel under its masks), as old writers left it.
TEST(DdsReader, DecodesLuminanceAsGrey) {
    // The number fills the four FourCC bytes in little-endian order, so 50 is stored as 0x32 and
    // three zero bytes. No bit count or masks are given here, so the pixel layout has to follow
    // from the number alone.
    const auto d3d9 = [](std::uint32_t format) { return PixelFormat{fourcc, le32(format)}; };
    // A4L4 keeps luminance in the low nibble: 0x3A is grey 10 × 17 = 170 with alpha 3 × 17 = 51.
    // L16 divides by 257: 0x8080 gives exactly 128, and 0x0081 gives 129 / 257 = 0.502, which must
    // round to 1 where truncation would give 0. In the A8L8 case with a bit count of 8, the alpha
    // mask 0xFF00 lies above the stated 8 bits, yet the file must decode as two bytes a pixel, not
    // be refused for its mask.
    const DecodeCase cases[] = {
        {"L8",
         dds_file(2, 1, {luminance, std::string(4, '\0'), 8, 0xFF, 0, 0, 0}, "\x4D\xFF"),
         2,
         1,
         L::rgb8,
         {{0, 0, {77, 77, 77}}, {1, 0, {255, 255, 255}}}},
        {"A8L8",
         dds_file(2, 1, {luminance | alpha_pixels, std::string(4, '\0'), 16, 0xFF, 0, 0, 0xFF00}, "\x4D\x80\x10\xFF"),
         2,
         1,
         L::rgba8,
         {{0, 0, {77, 77, 77, 128}}, {1, 0, {16, 16, 16, 255}}}},
        {"A4L4",
         dds_file(1, 1, {luminance | alpha_pixels, std::string(4, '\0'), 8, 0x0F, 0, 0, 0xF0}, "\x3A"),
         1,
         1,
         L::rgba8,
         {{0, 0, {170, 170, 170, 51}}}},
        {"L16 scaled with rounding",
         dds_file(2, 1, {luminance, std::string(4, '\0'), 16, 0xFFFF, 0, 0, 0}, le16(0x8080) + le16(0x0081)),
         2,
         1,
         L::rgb8,
         {{0, 0, {128, 128, 128}}, {1, 0, {1, 1, 1}}}},
        {"A8L8 with a bit count of 8",
         dds_file(1, 1, {luminance | alpha_pixels, std::string(4, '\0'), 8, 0xFF, 0, 0, 0xFF00}, "\x4D\x80"),
         1,
         1,
         L::rgba8,
         {{0, 0, {77, 77, 77, 128}}}},
        {"D3D9 L8", dds_file(2, 1, d3d9(50), "\x4D\x00"s), 2, 1, L::rgb8, {{0, 0, {77, 77, 77}}, {1, 0, {0, 0, 0}}}},
        {"D3D9 A8L8", dds_file(1, 1, d3d9(51), "\x4D\x80"), 1, 1, L::rgba8, {{0, 0, {77, 77, 77, 128}}}},
        {"D3D9 A4L4", dds_file(1, 1, d3d9(52), "\x3A"), 1, 1, L::rgba8, {{0, 0, {170, 170, 170, 51}}}},
        {"D3D9 L16", dds_file(1, 1, d3d9(81), le16(0x8080)), 1, 1, L::rgb8, {{0, 0, {128, 128, 128}}}},
        {"DX10 R8_UNORM", dds_file(1, 1, compressed("DX10"), dx10(61) + "\x4D"), 1, 1, L::rgb8, {{0, 0, {77, 77, 77}}}},
        {"DX10 R16_UNORM",
         dds_file(1, 1, compressed("DX10"), dx10(56) + le16(0x8080)),
         1,
         1,
         L::rgb8,
         {{0, 0, {128, 128, 128}}}},
    };
    for (const auto& c : cases) expect_decodes(decode_dds, c);
}

TEST(DdsReader, ReadsFilesThatImageMagickWrites) {
    TempDir dir;
    const std::vector<std::string> colour = {"-size", "8x8", "xc:rgba(51,102,204,0.5)"};
    // Takes the arguments by value, so `colour` stays unchanged and can start the next command
    // too.
    const auto with = [](std::vector<std::string> arguments, std::initializer_list<std::string> more) {
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    ASSERT_TRUE(convert(with(colour, {"-define", "dds:compression=dxt5", dir / "dxt5.dds"})));
    ASSERT_TRUE(convert(with(colour, {"-define", "dds:compression=none", dir / "plain.dds"})));
    // Same colour as above, 51, 102, 204 in hexadecimal, but opaque, which is why the alpha
    // expected of this file is 255 and not 128.
    ASSERT_TRUE(convert({"-size", "8x8", "xc:#3366CC", "-define", "dds:compression=dxt1", dir / "dxt1.dds"}));
    ASSERT_TRUE(convert({"-size", "8x8", "gradient:red-blue", "-define", "dds:compression=none", dir / "rows.dds"}));
    for (const char* name : {"dxt5.dds", "plain.dds", "dxt1.dds"}) {
        SCOPED_TRACE(name);
        Image image;
        decode_dds(bytes_of(read_file(dir / name)), image);
        EXPECT_EQ(image.width, 8u);
        EXPECT_EQ(image.height, 8u);
        // Fatal on a mismatch, because the loop below reads four samples from the pixel.
        ASSERT_EQ(image.layout, L::rgba8);
        const std::vector<int> pixel = pixel_at(image, 5, 6);
        const int expected[4] = {51, 102, 204, std::string(name) == "dxt1.dds" ? 255 : 128};
        // The tolerance covers the 5:6:5 endpoints of the compressed files: 51 is stored as 6 of
        // 31 and comes back as 49, and 204 as 25 of 31, which comes back as 206. It also covers
        // alpha 0.5, which is 127.5 before rounding.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel[c], expected[c], 6) << "channel " << c;
    }
    Image rows;  // rows run from the top
    decode_dds(bytes_of(read_file(dir / "rows.dds")), rows);
    ASSERT_EQ(rows.height, 8u);
    // The two ends differ in colour, so a reader that turned the rows upside down would fail here,
    // which the single-colour files above cannot show.
    EXPECT_GT(pixel_at(rows, 4, 0)[0], 240) << "red at the top";
    EXPECT_GT(pixel_at(rows, 4, 7)[2], 240) << "blue at the bottom";
}

TEST(DdsReader, RefusesBrokenAndLyingFiles) {
    // The data is one complete DXT1 block, so the header size is the one thing wrong with this
    // file. That field follows the four magic bytes, hence offset 4.
    std::string wrong_size = dds_file(4, 4, compressed("DXT1"), std::string(8, '\0'));
    wrong_size.replace(4, 4, le32(100));
    const PixelFormat bgra{rgb | alpha_pixels, std::string(4, '\0'), 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // The last column is text expected in the reason, so each file must fail for its own cause.
    // Sizes come from the header: 8×8 DXT5 is four blocks of 16 bytes, 64 in all, and 2×2 at 32
    // bits is 16 bytes. The 100000×100000 files are short of data as well, but must be refused for
    // the 512 MiB limit. Their 40,000,000,000 bytes of RGBA do not fit in 32 bits, so the size has
    // to be computed in a wider type.
    const FailureCase cases[] = {
        {"empty", "", "no magic"},
        {"other magic", "DDX " + std::string(200, '\0'), "no magic"},
        {"header cut short", dds_file(4, 4, compressed("DXT1"), "").substr(0, 100), "header ends early"},
        {"header size not 124", wrong_size, "not 124"},
        {"DXT1 blocks cut short", dds_file(4, 4, compressed("DXT1"), std::string(7, '\0')), "7 bytes of pixel data"},
        {"DXT5 blocks for a smaller picture", dds_file(8, 8, compressed("DXT5"), std::string(16, '\0')),
         "8×8 header needs 64"},
        {"uncompressed pixels cut short", dds_file(2, 2, bgra, std::string(15, '\0')), "header needs 16"},
        {"100000×100000 DXT5", dds_file(100000, 100000, compressed("DXT5"), std::string(16, '\0')), "512 MiB"},
        {"100000×100000 uncompressed", dds_file(100000, 100000, bgra, ""), "512 MiB"},
        {"no pixels", dds_file(0, 4, compressed("DXT1"), std::string(8, '\0')), "no pixels"},
        {"unknown compression", dds_file(4, 4, compressed("ATI2"), std::string(16, '\0')), "\"ATI2\" is not supported"},
        {"alpha-only pixels", dds_file(1, 1, {0x2, std::string(4, '\0'), 8, 0, 0, 0, 0xFF}, "\x01"), "neither RGB"},
        {"12 bits a pixel", dds_file(1, 1, {rgb, std::string(4, '\0'), 12, 0xF00, 0xF0, 0xF, 0}, "\x01\x02"),
         "12 bits a pixel"},
        {"mask beyond the pixel",
         dds_file(1, 1, {rgb, std::string(4, '\0'), 16, 0xFF0000, 0xFF00, 0xFF, 0}, "\x01\x02"), "reaches beyond"},
        {"DX10 header cut short", dds_file(4, 4, compressed("DX10"), le32(71)), "DX10 header ends early"},
        {"DX10 format not read", dds_file(4, 4, compressed("DX10"), dx10(2) + std::string(64, '\0')), "DXGI format 2"},
    };
    for (const auto& c : cases) expect_fails(decode_dds, c);
    // The starting files cover three routes through the reader: a FourCC, channel masks and the
    // DX10 header. Each holds exactly the data its header asks for before any damage: two DXT5
    // blocks (32 bytes), two 4-byte pixels, and one BC1 block (8 bytes). When changing a size
    // here, change the data with it, or the undamaged file would already be one the reader
    // refuses.
    expect_survives_damage(decode_dds, dds_file(5, 3, compressed("DXT5"), std::string(32, '\x5A')));
    expect_survives_damage(decode_dds, dds_file(2, 1, bgra, std::string(8, '\x5A')));
    expect_survives_damage(decode_dds, dds_file(4, 4, compressed("DX10"), dx10(71) + std::string(8, '\x5A')));
}

}  // namespace
