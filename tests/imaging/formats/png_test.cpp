// The PNG reader around libspng: metadata that inflates past the file's own size (EXIF text, LUT-based
// colour profiles) is read, as any viewer reads it, within a fixed bound; picture data whose
// checksums do not match is refused. The files are written chunk by chunk here, compressed with zlib.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/exif_block.h"
#include "support/file_parts.h"
#include "support/format_reader_bytes.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using namespace std::string_literals;

std::string zlib_compressed(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    out.resize(size);
    return out;
}

// The sample of channel `c` at x, y of the test pictures: a gradient across, the same on every row,
// so that the picture data compresses to little beside the metadata.
int sample(std::uint32_t x, std::uint32_t, int c) { return int((x / 2 + std::uint32_t(c) * 60) % 256); }

// The filtered scanlines (filter 0) of a width × height RGB picture of `sample`, 8 or 16 bits.
std::string scanlines(std::uint32_t width, std::uint32_t height, int depth) {
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = sample(x, y, c);
                raw += depth == 16 ? be16(std::uint32_t(v) * 257) : std::string(1, char(v));
            }
    }
    return raw;
}

std::string ihdr(std::uint32_t width, std::uint32_t height, int depth) {
    return png_chunk("IHDR", be32(width) + be32(height) + char(depth) + "\x02\0\0\0"s);
}

const std::string signature = "\x89PNG\r\n\x1a\n"s;

// An RGB PNG of `sample` with `metadata` chunks before its one IDAT chunk.
std::string png(std::uint32_t width, std::uint32_t height, int depth, const std::string& metadata) {
    return signature + ihdr(width, height, depth) + metadata +
           png_chunk("IDAT", zlib_compressed(scanlines(width, height, depth))) + png_chunk("IEND", "");
}

// EXIF as ImageMagick and exiftool keep it in PNG text: "Raw profile type exif", its length and
// its bytes in hex, 36 bytes a line. The block: a TIFF header, one IFD with the orientation and
// a maker note of `padding` zero bytes, as cameras write them.
std::string exif_text(std::size_t padding) {
    const std::string exif = tiff_block(
        {{0x0112, 3, 1, {6}}, {0x927C, 7, std::uint32_t(padding), {}, std::string(padding, '\0')}}, {}, true, true);
    std::string text = "\nexif\n" + std::to_string(exif.size()) + "\n";
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < exif.size(); ++i) {
        text += hex[std::uint8_t(exif[i]) >> 4];
        text += hex[std::uint8_t(exif[i]) & 15];
        if (i % 36 == 35) text += '\n';
    }
    return text + "\n";
}

std::string ztxt(const std::string& keyword, const std::string& text) {
    return png_chunk("zTXt", keyword + "\0\0"s + zlib_compressed(text));
}

// A ProPhoto RGB profile whose tone curves are tables of 4096 entries (near gamma 1.8, one a
// channel, in 8-bit steps), as raw converters write them: far larger inflated than a small
// picture's file.
std::vector<std::uint8_t> prophoto_with_tables() {
    cmsToneCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<cmsUInt16Number> table(4096);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = cmsUInt16Number(257 * std::lround(255.0 * std::pow(double(i) / 4095.0, 1.8 + 0.01 * c)));
        curves[c] = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    }
    const cmsCIExyY white{0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::string iccp(const std::vector<std::uint8_t>& profile) {
    return png_chunk("iCCP", "ProPhoto RGB\0\0"s + zlib_compressed(std::string(profile.begin(), profile.end())));
}

// The picture's own chunks with the checksum at `offset` from the end of the last IDAT chunk's
// data changed: -4 the zlib stream's Adler-32, +0 the chunk's CRC.
std::string with_checksum_damaged(std::uint32_t width, std::uint32_t height, int offset) {
    const std::string data = zlib_compressed(scanlines(width, height, 8));
    std::string idat = png_chunk("IDAT", data);
    idat[8 + data.size() + offset] ^= 0x5A;
    if (offset < 0) idat = png_chunk("IDAT", idat.substr(8, data.size()));  // a CRC that matches the damage
    return signature + ihdr(width, height, 8) + idat + png_chunk("IEND", "");
}

TEST(PngReader, ReadsMetadataLargerThanTheFileAndRefusesBadChecksums) {
    struct MetadataCase {
        const char* name;
        std::uint32_t width, height;
        int depth;
        std::string metadata;
        std::vector<std::uint8_t> profile;  // the iCCP profile the decoder must deliver; empty when none
        std::size_t inflated;               // the largest chunk's size once inflated
    };
    const std::vector<std::uint8_t> prophoto = prophoto_with_tables();
    const std::string exif = exif_text(5700);
    const MetadataCase cases[] = {
        {"EXIF text of 12 KB in a smaller file", 64, 48, 8, ztxt("Raw profile type exif", exif), {}, exif.size()},
        {"a LUT-based ProPhoto profile, 8-bit", 500, 375, 8, iccp(prophoto), prophoto, prophoto.size()},
        {"a LUT-based ProPhoto profile, 16-bit", 500, 375, 16, iccp(prophoto), prophoto, prophoto.size()},
        {"both", 500, 375, 8, iccp(prophoto) + ztxt("Raw profile type exif", exif), prophoto,
         std::max(exif.size(), prophoto.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = png(c.width, c.height, c.depth, c.metadata);
        // What makes the case: the metadata inflates to more than the whole file.
        ASSERT_LT(file.size(), c.inflated);
        Image image;
        try {
            decode_png(bytes_of(file), image);
        } catch (const ImagingError& error) {
            ADD_FAILURE() << "refused: " << error.what();
            continue;
        }
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ASSERT_EQ(image.layout, PixelLayout::rgb8);
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{c.width - 1, c.height - 1}, std::pair{37u, 21u}})
            EXPECT_EQ(pixel_at(image, x, y), (std::vector<int>{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)}))
                << x << "," << y;
        EXPECT_EQ(image.icc_profile, c.profile);
    }

    const FailureCase refused[] = {
        {"the last IDAT chunk's CRC", with_checksum_damaged(40, 30, 0),
         "checksum (CRC) of an IDAT chunk does not match"},
        {"the zlib stream's Adler-32", with_checksum_damaged(40, 30, -4), "IDAT stream error"},
    };
    for (const auto& c : refused) expect_fails(decode_png, c);

    // Damage after the picture data (here IEND's CRC) is no reason to refuse it: browsers show it.
    std::string damaged_end = png(4, 3, 8, "");
    damaged_end.back() ^= 0x5A;
    expect_decodes(decode_png, {"a damaged IEND chunk", damaged_end, 4, 3, PixelLayout::rgb8, {{3, 2, {1, 61, 121}}}});
}

}  // namespace
