// TIFF pages of CMYK inks and of CIE L*a*b*, written here with libtiff: 8- and 16-bit, in strips
// or tiles, pixel by pixel or in separate planes. The expected colours come from elsewhere than
// the reader: CMYK from libtiff's own RGBA reader on the same inks in 8 bits (or from Little CMS
// through the file's CMYK profile), L*a*b* from Little CMS's conversion to sRGB.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/format_reader_bytes.h"
#include "support/colour_profiles.h"
#include "support/fixtures.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

// One row of a page: `values` holds each pixel's samples as stored (two's complement for signed
// ones), `bits` wide.
struct TiffPage {
    int bits;
    int photometric;
    int samples;  // colour samples, plus one for unassociated alpha when `alpha`
    std::vector<long> values;
    bool alpha = false;
    int planar = PLANARCONFIG_CONTIG;
    bool tiled = false;  // one 16 × 16 tile instead of one strip
    std::vector<std::uint8_t> profile = {};
};

std::uint32_t width_of(const TiffPage& page) { return std::uint32_t(page.values.size() / std::size_t(page.samples)); }

// The samples of one plane (or all of them), as the file stores them, padded to a tile when tiled.
std::vector<std::uint8_t> packed(const TiffPage& page, int plane) {
    const std::uint32_t width = width_of(page);
    std::vector<long> values;
    for (std::uint32_t x = 0; x < width; ++x)
        for (int s = 0; s < page.samples; ++s)
            if (page.planar == PLANARCONFIG_CONTIG || s == plane) values.push_back(page.values[x * page.samples + s]);
    if (page.tiled) values.resize(values.size() / width * 16 * 16, 0);
    std::vector<std::uint8_t> bytes;
    for (long v : values) {
        if (page.bits == 8) {
            bytes.push_back(static_cast<std::uint8_t>(v));
            continue;
        }
        const auto u = static_cast<std::uint16_t>(v);
        std::uint8_t two[2];
        std::memcpy(two, &u, 2);
        bytes.insert(bytes.end(), two, two + 2);
    }
    return bytes;
}

std::string tiff_file(const TiffPage& page, const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width_of(page));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, page.planar);
    if (page.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (page.alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!page.profile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(page.profile.size()), page.profile.data());
    if (page.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    }
    const int planes = page.planar == PLANARCONFIG_CONTIG ? 1 : page.samples;
    for (int plane = 0; plane < planes; ++plane) {
        std::vector<std::uint8_t> bytes = packed(page, plane);
        if (page.tiled)
            TIFFWriteTile(tiff, bytes.data(), 0, 0, 0, std::uint16_t(plane));
        else
            TIFFWriteScanline(tiff, bytes.data(), 0, std::uint16_t(plane));
    }
    TIFFClose(tiff);
    return read_file(path);
}

// What libtiff's own RGBA reader makes of a file: the first row's pixels, RGB.
std::vector<std::array<int, 3>> libtiff_rgba(const std::string& path) {
    std::vector<std::array<int, 3>> pixels;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return pixels;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        for (std::uint32_t x = 0; x < width; ++x)
            pixels.push_back({int(TIFFGetR(raster[x])), int(TIFFGetG(raster[x])), int(TIFFGetB(raster[x]))});
    TIFFClose(tiff);
    return pixels;
}

// Little CMS's sRGB for L*a*b* triples (relative to D50, its Lab profile's white).
std::vector<std::array<int, 3>> lcms_srgb(const std::vector<double>& lab) {
    cmsHPROFILE from = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_Lab_DBL, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<std::uint8_t> rgb(lab.size());
    cmsDoTransform(transform, lab.data(), rgb.data(), cmsUInt32Number(lab.size() / 3));
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    std::vector<std::array<int, 3>> pixels;
    for (std::size_t i = 0; i < rgb.size(); i += 3) pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return pixels;
}

void expect_pixels(const std::string& name, const std::string& file, const std::vector<std::array<int, 3>>& expected,
                   int tolerance, std::vector<int> alpha = {}) {
    SCOPED_TRACE(name);
    Image image;
    try {
        decode_tiff(bytes_of(file), image);
    } catch (const ImagingError& error) {
        ADD_FAILURE() << "failed: " << error.what();
        return;
    }
    ASSERT_EQ(image.width, expected.size());
    // The samples are in sRGB now: a CMYK profile was used, any other describes other samples.
    EXPECT_TRUE(image.icc_profile.empty());
    ASSERT_EQ(image.layout, alpha.empty() ? PixelLayout::rgb8 : PixelLayout::rgba8);
    for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::vector<int> got = pixel_at(image, x, 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(got[c] - expected[x][c]), tolerance)
                << "pixel " << x << " channel " << c << ": " << got[c] << ", expected " << expected[x][c];
        if (!alpha.empty()) {
            EXPECT_EQ(got[3], alpha[x]) << "alpha of pixel " << x;
        }
    }
}

TEST(TiffColourSpaces, CmykOf8And16BitsIsReadAsLibtiffReads8Bits) {
    // Inks (0 none, 255 full): paper, black, cyan, a mixed brown, and one of each half-full.
    const std::vector<long> inks = {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 60, 120, 200, 40, 128, 128, 128, 128};
    std::vector<long> wide;
    for (long v : inks) wide.push_back(v * 257);  // the same inks in 16 bits
    TempDir dir;
    ASSERT_FALSE(tiff_file({8, PHOTOMETRIC_SEPARATED, 4, inks}, dir / "eight.tif").empty());
    const std::vector<std::array<int, 3>> expected = libtiff_rgba(dir / "eight.tif");
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(expected[0], (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(expected[1], (std::array<int, 3>{0, 0, 0}));
    std::vector<long> with_alpha;
    for (std::size_t i = 0; i < wide.size(); i += 4) {
        with_alpha.insert(with_alpha.end(), wide.begin() + long(i), wide.begin() + long(i) + 4);
        with_alpha.push_back(long(i / 4) * 16000);
    }
    const struct {
        const char* name;
        TiffPage page;
    } cases[] = {
        {"8-bit CMYK", {8, PHOTOMETRIC_SEPARATED, 4, inks}},
        {"16-bit CMYK", {16, PHOTOMETRIC_SEPARATED, 4, wide}},
        {"16-bit CMYK in separate planes", {16, PHOTOMETRIC_SEPARATED, 4, wide, false, PLANARCONFIG_SEPARATE}},
        {"tiled 16-bit CMYK", {16, PHOTOMETRIC_SEPARATED, 4, wide, false, PLANARCONFIG_CONTIG, true}},
        {"tiled 8-bit CMYK in separate planes",
         {8, PHOTOMETRIC_SEPARATED, 4, inks, false, PLANARCONFIG_SEPARATE, true}},
    };
    for (const auto& c : cases) expect_pixels(c.name, tiff_file(c.page, dir / "picture.tif"), expected, 0);
    expect_survives_damage(decode_tiff, tiff_file(cases[4].page, dir / "damaged.tif"));
    // Alpha: 16000 × i × 255 / 65535, rounded.
    expect_pixels("16-bit CMYK with alpha",
                  tiff_file({16, PHOTOMETRIC_SEPARATED, 5, with_alpha, true}, dir / "alpha.tif"), expected, 0,
                  {0, 62, 125, 187, 249});
}

// 16-bit CMYK with an embedded CMYK profile goes through it: the expectation is Little CMS's own
// transform of the 16-bit inks. A profile of another colour space is not used.
TEST(TiffColourSpaces, CmykGoesThroughItsEmbeddedCmykProfile) {
    const std::vector<long> inks = {0, 0, 0, 0, 39321, 6554, 19000, 6554, 65535, 0, 0, 0};
    const std::vector<std::uint8_t> profile = test::swapped_ink_cmyk_profile();
    std::vector<std::array<int, 3>> expected;
    {
        cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_CMYK_16, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(transform, nullptr);
        std::vector<std::uint16_t> in(inks.begin(), inks.end());
        std::vector<std::uint8_t> out(3 * 3);
        cmsDoTransform(transform, in.data(), out.data(), 3);
        for (int i = 0; i < 3; ++i) expected.push_back({out[3 * i], out[3 * i + 1], out[3 * i + 2]});
        cmsDeleteTransform(transform);
        cmsCloseProfile(from);
        cmsCloseProfile(to);
    }
    // Full cyan comes out magenta through the swapped profile (plainly it is 0, 255, 255): the
    // test tells the two apart.
    ASSERT_GT(expected[2][0], 200);
    ASSERT_LT(expected[2][1], 100);
    TempDir dir;
    const TiffPage page{16, PHOTOMETRIC_SEPARATED, 4, inks, false, PLANARCONFIG_CONTIG, false, profile};
    // The reader takes the inks in 8 bits, and the profile's 9-point grid is interpolated.
    expect_pixels("16-bit CMYK with a CMYK profile", tiff_file(page, dir / "profiled.tif"), expected, 2);
    // An RGB profile on L*a*b* samples is not theirs: white stays white.
    const std::vector<std::uint8_t> rgb_profile = [] {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(srgb, nullptr, &size);
        std::vector<std::uint8_t> bytes(size);
        cmsSaveProfileToMem(srgb, bytes.data(), &size);
        cmsCloseProfile(srgb);
        return bytes;
    }();
    const TiffPage lab{8, PHOTOMETRIC_CIELAB, 3, {255, 0, 0}, false, PLANARCONFIG_CONTIG, false, rgb_profile};
    expect_pixels("8-bit L*a*b* with an RGB profile", tiff_file(lab, dir / "lab.tif"), {{255, 255, 255}}, 0);
}

TEST(TiffColourSpaces, LabIsConvertedThroughLittleCms) {
    // L*, a*, b*: white, black, a mid grey, a red, a blue.
    const std::vector<double> lab = {100, 0, 0, 0, 0, 0, 50, 0, 0, 54, 80, 67, 32, 79, -108};
    const std::vector<std::array<int, 3>> expected = lcms_srgb(lab);
    ASSERT_EQ(expected[0], (std::array<int, 3>{255, 255, 255}));  // white stays white, not pale yellow
    // The same colours in each encoding: CIE's a* and b* in two's complement (16-bit in 1/256ths),
    // ICC's with 128 added; L* scaled to the depth. Values here are picked to be exact.
    const auto encoded = [&](int bits, bool icc) {
        std::vector<long> values;
        for (std::size_t i = 0; i < lab.size(); ++i) {
            const double v = lab[i];
            if (i % 3 == 0)
                values.push_back(std::lround(v * (bits == 8 ? 255 : 65535) / 100));
            else if (bits == 8)
                values.push_back(icc ? std::lround(v + 128) : (std::lround(v) & 0xFF));
            else
                values.push_back(icc ? std::lround((v + 128) * 256) : (std::lround(v * 256) & 0xFFFF));
        }
        return values;
    };
    // L* of 8 bits has steps of 100/255: the colours come within a level or two of the exact ones.
    TempDir dir;
    const struct {
        const char* name;
        TiffPage page;
        int tolerance;
    } cases[] = {
        {"8-bit CIE L*a*b*", {8, PHOTOMETRIC_CIELAB, 3, encoded(8, false)}, 2},
        {"16-bit CIE L*a*b*", {16, PHOTOMETRIC_CIELAB, 3, encoded(16, false)}, 1},
        {"8-bit ICC L*a*b*", {8, PHOTOMETRIC_ICCLAB, 3, encoded(8, true)}, 2},
        {"16-bit ICC L*a*b* in separate planes",
         {16, PHOTOMETRIC_ICCLAB, 3, encoded(16, true), false, PLANARCONFIG_SEPARATE},
         1},
        {"tiled 16-bit CIE L*a*b*",
         {16, PHOTOMETRIC_CIELAB, 3, encoded(16, false), false, PLANARCONFIG_CONTIG, true},
         1},
    };
    for (const auto& c : cases) expect_pixels(c.name, tiff_file(c.page, dir / "lab.tif"), expected, c.tolerance);

    expect_survives_damage(decode_tiff, tiff_file(cases[3].page, dir / "damaged.tif"));

    // Lightness alone, with alpha: greys.
    const std::vector<std::array<int, 3>> greys = lcms_srgb({100, 0, 0, 50, 0, 0});
    expect_pixels("16-bit L* with alpha",
                  tiff_file({16, PHOTOMETRIC_CIELAB, 2, {65535, 65535, 32768, 0}, true}, dir / "l.tif"), greys, 1,
                  {255, 0});
}

}  // namespace
