// Pictures that ask for far more memory than their size: each is refused from its head, before
// the decoder allocates its working buffers and before the file is read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "imaging/decode.h"
#include "imaging/formats/formats.h"
#include "support/bytes.h"
#include "support/file_parts.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

using test::be16;
using test::be32;
using test::le16;
using test::le32;
using test::png_chunk;

// A GIF whose canvas is width × height, with a two-colour palette and one 1 × 1 frame: 35 bytes.
std::string gif_canvas(unsigned width, unsigned height) {
    return "GIF89a" + le16(width) + le16(height) + std::string("\x80\0\0\0\0\0\xff\xff\xff", 9) +
           std::string("\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0\x3b", 16);
}

std::string exr_attribute(const std::string& name, const std::string& type, const std::string& value) {
    return name + '\0' + type + '\0' + le32(std::uint32_t(value.size())) + value;
}

// The header of a scanline OpenEXR file with `channels` half-float channels; no pixel data. With
// `tiles` (a tiledesc value) the file is tiled instead.
std::string exr_header(unsigned width, unsigned height, int channels, const std::string& tiles = "") {
    std::string list;
    for (int c = 0; c < channels; ++c) {
        const std::string name = c < 3 ? std::string(1, "BGR"[c]) : "extra" + std::to_string(10 + c);
        list += name + '\0' + le32(1) + std::string(4, '\0') + le32(1) + le32(1);
    }
    list += '\0';
    const std::string box = le32(0) + le32(0) + le32(width - 1) + le32(height - 1);
    const std::string version = tiles.empty() ? std::string("\x02\0\0\0", 4) : std::string("\x02\x02\0\0", 4);
    return std::string("\x76\x2f\x31\x01", 4) + version + exr_attribute("channels", "chlist", list) +
           exr_attribute("compression", "compression", std::string(1, '\x03')) +
           exr_attribute("dataWindow", "box2i", box) + exr_attribute("displayWindow", "box2i", box) +
           exr_attribute("lineOrder", "lineOrder", std::string(1, '\0')) +
           exr_attribute("pixelAspectRatio", "float", le32(0x3F800000)) +
           exr_attribute("screenWindowCenter", "v2f", std::string(8, '\0')) +
           exr_attribute("screenWindowWidth", "float", le32(0x3F800000)) +
           (tiles.empty() ? "" : exr_attribute("tiles", "tiledesc", tiles)) + '\0';
}

// A tiledesc value: tile width and height, then the level mode (0 one level, 2 ripmaps).
std::string exr_tiles(std::uint32_t width, std::uint32_t height, char mode) {
    return le32(width) + le32(height) + mode;
}

// The signature and an IHDR chunk; the CRC is not checked before the size is.
std::string png_header_of(std::uint32_t width, std::uint32_t height, char depth, char colour_type) {
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be32(width) + be32(height) + depth + colour_type +
           std::string("\0\0\0\0\0\0\0", 7);
}

std::string png_header(std::uint32_t width, std::uint32_t height) { return png_header_of(width, height, 8, 6); }

// The markers of a progressive JPEG up to its first scan (three components, each sampled 1 × 1,
// so that its coefficients take six bytes a pixel), and one byte of scan data.
std::string progressive_jpeg_header(unsigned width, unsigned height) {
    const std::string frame = "\xff\xc2" + be16(17) + '\x08' + be16(height) + be16(width) +
                              std::string("\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01", 10);
    const std::string scan = "\xff\xda" + be16(12) + std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 10);
    return "\xff\xd8" + frame + scan + std::string("\x00\xff\xd9", 3);
}

// A classic TIFF of one PackBits strip (libtiff would cut an uncompressed one into small strips)
// whose data the file does not hold: `bits` a sample, `samples` a pixel, grey or RGB.
std::string tiff_strip(std::uint32_t width, std::uint32_t height, unsigned bits, unsigned samples,
                       unsigned photometric = 0) {
    if (photometric == 0) photometric = samples >= 3 ? 2 : 1;
    return test::tiff_block({{256, 4, 1, {width}},
                             {257, 4, 1, {height}},
                             {258, 3, 1, {bits}},
                             {259, 3, 1, {32773}},
                             {262, 3, 1, {photometric}},
                             {273, 4, 1, {8}},
                             {277, 3, 1, {samples}},
                             {278, 4, 1, {height}},
                             {279, 4, 1, {1000}}});
}

// A lossless WebP of `width` × `height` without alpha whose bitstream stops after its header.
std::string lossless_webp(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t bits = (width - 1) | (height - 1) << 14;  // no alpha, version 0
    const std::string vp8l = '\x2f' + le32(bits) + std::string(7, '\0');
    const std::string body = "WEBPVP8L" + le32(std::uint32_t(vp8l.size())) + vp8l;
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

struct Bomb {
    const char* name;
    std::string bytes;
    std::uint64_t sparse_size;  // the file is extended to this size with a hole; 0: as it is
    const char* refusal;
};

TEST(MemoryBounds, BombsAreRefusedFromTheirHeadWithoutReadingTheWholeFile) {
    const Bomb bombs[] = {
        // The GIF reader holds the canvas, four bytes a pixel.
        {"canvas.gif", gif_canvas(16384, 16384), 0,
         "the decoded picture (16384×16384, 8-bit RGBA) would take more than 512 MiB"},
        {"channels.exr", exr_header(7400, 7400, 12), 0,
         "planes of its 12 channels, which would take more than 512 MiB"},
        // tinyexr gives every tile planes of the whole tile size, and decodes every level.
        {"tile.exr", exr_header(8, 6, 3, exr_tiles(8192, 8192, 0)), 0,
         "EXR: decoding the picture (8×6) in tiles of 8192×8192 needs planes of one tile for its 3 channels beside the "
         "picture, which would take more than 512 MiB"},
        {"ripmap.exr", exr_header(2000, 2000, 3, exr_tiles(1, 1, 2)), 0, "in tiles of 1×1 needs at least"},
        {"header.png", png_header(30000, 30000), 0, "would take more than 512 MiB"},
        // 240 MB as RGBA, but libspng holds two rows as stored, 16-bit RGBA at eight bytes a pixel.
        {"one-row.png", png_header_of(60000000, 1, 16, 6), 0,
         "PNG: decoding the picture (60000000×1, 16-bit samples) needs rows of 915 MiB beside the picture (228 MiB) and "
         "its metadata, more than 614 MiB in all"},
        // Grey with alpha, 400 MB as RGBA, but stb_image holds it as stored beside that.
        {"grey.tga",
         std::string("\0\0\x0b", 3) + std::string(9, '\0') + le16(10000) + le16(10000) + char(16) + char(0x28), 0,
         "TGA: decoding the picture (10000×10000) needs the grey picture as stored beside its RGB copy, which would "
         "take more than 512 MiB"},
        // 412 MiB as RGB, but libwebp holds the frame as ARGB beside it.
        {"lossless.webp", lossless_webp(12000, 12000), 0,
         "WebP: decoding the picture (12000×12000) needs libwebp's ARGB copy of the lossless frame (549 MiB) beside the "
         "picture (411 MiB), which would take more than 512 MiB"},
        // 495 MB as RGB, within the limit, but libtiff's raster takes four bytes a pixel.
        {"grey.tif", tiff_strip(15000, 11000, 8, 1), 0,
         "TIFF: decoding the picture (15000×11000) needs a raster of four bytes a pixel (629 MiB) and a strip buffer "
         "(157 MiB), more than 512 MiB for the raster or 614 MiB for both"},
        // The raster fits; its one strip of 16-bit RGB (six bytes a pixel) beside it does not.
        {"deep.tif", tiff_strip(10000, 10000, 16, 3), 0,
         "needs a raster of four bytes a pixel (381 MiB) and a strip buffer (572 MiB)"},
        // 16-bit CMYK: the picture as RGB fits, with its one strip of eight bytes a pixel it does not.
        {"deep-cmyk.tif", tiff_strip(10000, 10000, 16, 4, 5), 0,
         "TIFF: decoding the picture (10000×10000) needs a strip of 762 MiB beside the picture, more than 614 MiB in all"},
        // 503 MiB as RGB, within the limit, but its 1 GiB of coefficients are held beside it.
        {"progressive.jpg", progressive_jpeg_header(16000, 11000), 0,
         "JPEG: decoding the picture (16000×11000, in several scans) needs its DCT coefficients (1007 MiB) beside the "
         "picture (503 MiB), which would take more than 512 MiB"},
        // 2 GiB of nothing named .png: its signature is checked on the first bytes.
        {"sparse.png", "", std::uint64_t(2) << 30, "not a PNG file"},
        {"sparse.gif", gif_canvas(16384, 16384), std::uint64_t(1) << 30, "would take more than 512 MiB"},
    };
    test::TempDir dir;
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string path = dir / bomb.name;
        test::write_file(path, bomb.bytes);
        if (bomb.sparse_size != 0) {
            ASSERT_EQ(::truncate(path.c_str(), off_t(bomb.sparse_size)), 0);
        }
        Image out;
        SampleBuffer file_buffer;
        try {
            decode_picture(path, bomb.name, out, file_buffer);
            ADD_FAILURE() << "decoded";
        } catch (const ImagingError& error) {
            EXPECT_NE(std::string(error.what()).find(bomb.refusal), std::string::npos) << error.what();
        }
        EXPECT_LE(file_buffer.capacity(), head_bytes + bomb.bytes.size());
        EXPECT_EQ(out.samples.capacity(), 0u);
    }
}

// A zlib stream of `runs` × 258 + 1 bytes 'a', 13 bits a run: one fixed-Huffman block of a literal
// and then copies of length 258 at distance 1.
std::string zlib_of_repeated_a(std::uint64_t runs) {
    std::string out = "\x78\x01";
    std::uint32_t pending = 0;
    int pending_bits = 0;
    const auto put = [&](std::uint32_t value, int bits) {  // Huffman codes go most significant bit first
        for (int i = bits - 1; i >= 0; --i) {
            pending |= ((value >> i) & 1) << pending_bits;
            if (++pending_bits == 8) {
                out += char(pending);
                pending = 0;
                pending_bits = 0;
            }
        }
    };
    put(1, 1);           // the last block
    put(0b10, 2);        // fixed Huffman codes (BTYPE 01, least significant bit first)
    put(0x30 + 'a', 8);  // the literal 'a'
    for (std::uint64_t i = 0; i < runs; ++i) {
        put(0b11000101, 8);  // length 258
        put(0, 5);           // distance 1
    }
    put(0, 7);  // end of block
    if (pending_bits != 0) out += char(pending);
    const std::uint64_t count = runs * 258 + 1, modulus = 65521;
    const std::uint64_t a = (1 + 97 * count) % modulus;
    const std::uint64_t b = (count + 97 * ((count * (count + 1) / 2) % modulus)) % modulus;
    return out + be32(std::uint32_t(b << 16 | a));
}

// Compressed text decompressed beside the picture: a 460 KB zTXt chunk that inflates to 70 MiB is
// refused, not held.
TEST(MemoryBounds, CompressedPngTextIsLimited) {
    const std::string header = be32(1) + be32(1) + std::string("\x08\x02\0\0\0", 5);
    const std::string pixel("\x78\x01\x01\x04\x00\xfb\xff\x00\x00\x00\x00\x00\x04\x00\x01", 15);
    const std::string text = std::string("Comment\0\0", 9) + zlib_of_repeated_a((std::uint64_t(70) << 20) / 258);
    const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("zTXt", text) +
                             png_chunk("IDAT", pixel) + png_chunk("IEND", "");
    ASSERT_LT(file.size(), 500000u);
    Image out;
    try {
        decode_bytes({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, "text.png", out);
        ADD_FAILURE() << "decoded";
    } catch (const ImagingError& error) {
        EXPECT_NE(
            std::string(error.what())
                .find("the text, ICC profile and EXIF chunks would take more than 64 MiB once read and decompressed"),
            std::string::npos)
            << error.what();
    }
    // The same file with a short text decodes.
    const std::string short_text = std::string("Comment\0\0", 9) + zlib_of_repeated_a(10);
    const std::string small = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
                              png_chunk("zTXt", short_text) + png_chunk("IDAT", pixel) + png_chunk("IEND", "");
    decode_bytes({reinterpret_cast<const std::uint8_t*>(small.data()), small.size()}, "text.png", out);
    EXPECT_EQ(out.width, 1u);
}

}  // namespace
}  // namespace mosaiko
