// Colour profiles: a picture tagged with a profile other than sRGB gets a thumbnail in sRGB, one
// tagged sRGB or with a damaged profile gets the bytes of an untagged one. The profiles are made
// here with Little CMS; the pictures are written with their libraries or tools, the profile embedded
// the way each format does it.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <spng.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/colour_profile.h"
#include "support/colour_profiles.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

using Rgb = std::array<int, 3>;
using Bytes = std::vector<std::uint8_t>;

Bytes saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB profile from its primaries, D65 white and one tone curve for all three channels.
Bytes rgb_profile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Bytes bytes = saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

Bytes display_p3() {
    const double srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return rgb_profile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                       cmsBuildParametricToneCurve(nullptr, 4, srgb_curve));
}

Bytes adobe_rgb() {
    return rgb_profile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256.0));
}

Bytes srgb() { return saved(cmsCreate_sRGBProfile()); }

// The sRGB colour as its numbers in the space of `profile`.
Rgb from_srgb(const Rgb& colour, const Bytes& profile) {
    cmsHPROFILE to = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE from = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const std::uint8_t in[3] = {std::uint8_t(colour[0]), std::uint8_t(colour[1]), std::uint8_t(colour[2])};
    std::uint8_t out[3] = {};
    cmsDoTransform(transform, in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return {out[0], out[1], out[2]};
}

constexpr std::uint32_t side = 64;

Bytes filled(const Rgb& colour) {
    Bytes pixels;
    for (std::uint32_t i = 0; i < side * side; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    return pixels;
}

void write_png(const std::string& path, const Rgb& colour, const Bytes& profile) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{side, side, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(ctx.get(), &header);
    if (!profile.empty()) {
        spng_iccp iccp{};
        std::snprintf(iccp.profile_name, sizeof iccp.profile_name, "test");
        iccp.profile_len = profile.size();
        iccp.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(profile.data()));
        ASSERT_EQ(spng_set_iccp(ctx.get(), &iccp), 0);
    }
    Bytes pixels = filled(colour);
    ASSERT_EQ(spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    std::size_t size = 0;
    int error = 0;
    std::unique_ptr<void, void (*)(void*)> png(spng_get_png_buffer(ctx.get(), &size, &error), std::free);
    ASSERT_TRUE(png);
    test::write_file(path, std::string(static_cast<const char*>(png.get()), size));
}

void write_jpeg(const std::string& path, const Rgb& colour, const Bytes& profile) {
    test::write_jpeg(path, test::Pixels{side, side, 3, filled(colour)}, 100, profile);
}

void write_webp(const std::string& path, const Rgb& colour, const Bytes& profile, const test::TempDir& dir) {
    write_png(dir / "plain.png", colour, {});
    test::write_file(dir / "profile.icc", std::string(profile.begin(), profile.end()));
    const std::string lossless = dir / "lossless.webp";
    ASSERT_TRUE(test::run_tool({"cwebp", "-quiet", "-lossless", dir / "plain.png", "-o", lossless}));
    ASSERT_TRUE(test::run_tool({"webpmux", "-set", "icc", dir / "profile.icc", lossless, "-o", path}));
}

// The colour in the middle of a thumbnail.
Rgb middle_of(const std::string& webp) {
    const test::Pixels pixels = test::read_webp(webp);
    if (pixels.width == 0) return {-1, -1, -1};
    const std::uint8_t* at =
        pixels.samples.data() + pixels.channels * (std::size_t(pixels.width) * (pixels.height / 2) + pixels.width / 2);
    return {at[0], at[1], at[2]};
}

int distance(const Rgb& a, const Rgb& b) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
    return most;
}

// Tone curves that leave 0 … 1, as a broken or hostile profile's do: twice the sample (so above
// one from the middle up), and a negative gamma (infinite at zero).
Bytes curve_above_one() {
    const double twice[3] = {1.0, 2.0, 0.0};  // Y = (2X + 0)^1
    return rgb_profile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                       cmsBuildParametricToneCurve(nullptr, 2, twice));
}

Bytes negative_gamma() {
    return rgb_profile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, cmsBuildGamma(nullptr, -1.0));
}

struct NamedProfile {
    const char* name;
    Bytes bytes;
};

// Every colour of a 16-level grid (alpha beside it), brought to sRGB, lands within one level of
// where Little CMS itself puts it, and alpha stays; also for profiles whose curves leave 0 … 1,
// which must neither overflow nor give noise.
TEST(ColourProfile, TransformAgreesWithLittleCmsWithinOneLevel) {
    const std::vector<NamedProfile> profiles = {{"Display P3", display_p3()},
                                                {"Adobe RGB", adobe_rgb()},
                                                {"a curve above one", curve_above_one()},
                                                {"a negative gamma", negative_gamma()}};
    for (const auto& [name, profile] : profiles) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(profile.empty());
        Image picture;
        picture.allocate(16 * 16, 16, PixelLayout::rgba8);
        Bytes rgb;
        for (int r = 0; r < 16; ++r)
            for (int g = 0; g < 16; ++g)
                for (int b = 0; b < 16; ++b)
                    for (int v : {r * 17, g * 17, b * 17}) rgb.push_back(std::uint8_t(v));
        for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
            for (int c = 0; c < 3; ++c) picture.samples.data()[4 * i + c] = rgb[3 * i + c];
            picture.samples.data()[4 * i + 3] = std::uint8_t(i);
        }
        convert_to_srgb(picture, profile);

        cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        // A profile that Little CMS cannot take leaves the picture as it was.
        Bytes expected = rgb;
        if (transform != nullptr) {
            cmsDoTransform(transform, rgb.data(), expected.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
            cmsDeleteTransform(transform);
        }
        cmsCloseProfile(from);
        cmsCloseProfile(to);
        int worst = 0;
        for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(picture.samples.data()[4 * i + c]) - int(expected[3 * i + c])));
            ASSERT_EQ(picture.samples.data()[4 * i + 3], std::uint8_t(i));
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(ColourProfile, ThumbnailsOfTaggedPicturesAreInSrgb) {
    const Rgb colour{200, 120, 60};  // inside the sRGB, Adobe RGB and Display P3 gamuts
    const struct {
        const char* name;
        Bytes profile;
    } spaces[] = {{"p3", display_p3()}, {"adobe", adobe_rgb()}};
    test::TempDir dir;
    const std::string source = dir / "src", destination = dir / "dst";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(destination);
    std::vector<std::pair<std::string, Rgb>> expected;
    for (const auto& space : spaces) {
        const Rgb tagged = from_srgb(colour, space.profile);
        // Read as sRGB, the numbers would be visibly off: the test tells the two apart.
        ASSERT_GT(distance(tagged, colour), 8) << space.name;
        write_png(source + "/" + space.name + "-png.png", tagged, space.profile);
        write_jpeg(source + "/" + space.name + "-jpeg.jpg", tagged, space.profile);
        test::TempDir scratch;
        write_webp(source + "/" + space.name + "-webp.webp", tagged, space.profile, scratch);
        // heif-enc carries the PNG's profile into the HEIC's colr box.
        const std::string png = source + "/" + space.name + "-png.png";
        const std::string heic = source + "/" + space.name + "-heic.heic";
        ASSERT_TRUE(test::run_tool({"heif-enc", "-L", "-o", heic, png}));
        for (const char* kind : {"-png", "-jpeg", "-webp", "-heic"})
            expected.emplace_back(space.name + std::string(kind), colour);
    }
    // Thumbnails smaller than the pictures: the JPEG goes through the decoder that resamples as
    // it decodes.
    const test::CliRun run =
        test::run_cli({"--no-progress", "--thumbnail-size", "16", "--quality", "100", source, destination});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    for (const auto& [stem, want] : expected) {
        const Rgb got = middle_of(destination + "/prev/" + stem + ".webp");
        EXPECT_LE(distance(got, want), 3) << stem << ": " << got[0] << "," << got[1] << "," << got[2];
    }
}

// An album site's display images take the thumbnails' colour path: a Display P3 photo comes back
// to its sRGB colours, read here by ImageMagick from the JPEG, which carries no profile of its own.
TEST(ColourProfile, DisplayImagesOfTaggedPicturesAreInSrgb) {
    const Rgb colour{200, 120, 60};
    test::TempDir dir;
    const std::string source = dir / "src", destination = dir / "dst";
    std::filesystem::create_directories(source);
    const Rgb tagged = from_srgb(colour, display_p3());
    ASSERT_GT(distance(tagged, colour), 8);
    write_jpeg(source + "/p3.jpg", tagged, display_p3());
    write_png(source + "/p3-png.png", tagged, display_p3());
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const test::CliRun run = test::run_cli({"--albums", "--no-progress", source, destination});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    for (const char* stem : {"p3", "p3-png"}) {
        const std::string raw = dir / (std::string(stem) + ".rgb");
        ASSERT_TRUE(
            test::convert({destination + "/view/" + stem + ".jpg", "-crop", "1x1+32+32", "-depth", "8", "rgb:" + raw}));
        const std::string got = test::read_file(raw);
        ASSERT_EQ(got.size(), 3u);
        const Rgb pixel{static_cast<unsigned char>(got[0]), static_cast<unsigned char>(got[1]),
                        static_cast<unsigned char>(got[2])};
        EXPECT_LE(distance(pixel, colour), 4) << stem << ": " << pixel[0] << "," << pixel[1] << "," << pixel[2];
    }
}

TEST(ColourProfile, SrgbTaggedAndDamagedProfilesGiveTheBytesOfAnUntaggedPicture) {
    const Rgb colour{30, 160, 220};
    Bytes damaged = display_p3();
    for (std::size_t i = 128; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;  // the tag table and data
    Bytes cmyk = saved(cmsCreateLab4Profile(nullptr));                         // a profile of another colour space
    test::TempDir dir;
    const std::string source = dir / "src", destination = dir / "dst";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(destination);
    write_png(source + "/untagged.png", colour, {});
    write_png(source + "/srgb.png", colour, srgb());
    write_png(source + "/damaged.png", colour, damaged);
    write_png(source + "/lab.png", colour, cmyk);
    write_jpeg(source + "/untagged-jpeg.jpg", colour, {});
    write_jpeg(source + "/srgb-jpeg.jpg", colour, srgb());
    const test::CliRun run = test::run_cli({"--no-progress", "--thumbnail-size", "16", source, destination});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string untagged = test::read_file(destination + "/prev/untagged.webp");
    for (const char* stem : {"srgb", "damaged", "lab"}) {
        SCOPED_TRACE(stem);
        EXPECT_EQ(test::read_file(destination + "/prev/" + stem + ".webp"), untagged);
    }
    EXPECT_EQ(test::read_file(destination + "/prev/srgb-jpeg.webp"),
              test::read_file(destination + "/prev/untagged-jpeg.webp"));
}

// A flat CMYK JPEG of `stored` samples (inverted, as Adobe stores them: 255 is no ink), with
// `profile` in its APP2 segments when given.
void write_cmyk_jpeg(const std::string& path, const std::array<std::uint8_t, 4>& stored, const Bytes& profile) {
    test::Pixels cmyk{side, side, 4, {}};
    for (std::uint32_t i = 0; i < side * side; ++i)
        cmyk.samples.insert(cmyk.samples.end(), stored.begin(), stored.end());
    test::write_cmyk_jpeg(path, cmyk, 100, profile);
}

// A CMYK JPEG with a CMYK profile is converted through it, inverted samples and all, whether it is
// resampled as it is decoded (thumbnails of 16) or decoded whole (64, its own size); without a
// profile, or with one that is not CMYK, it keeps the plain conversion.
TEST(ColourProfile, CmykJpegGoesThroughItsEmbeddedCmykProfile) {
    const std::array<std::uint8_t, 4> stored{102, 230, 180, 230};  // ink 60 %, 10 %, 29 %, 10 %
    const Bytes profile = test::swapped_ink_cmyk_profile();
    Rgb through_profile{};
    {
        cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        ASSERT_NE(from, nullptr);
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_CMYK_8_REV, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(transform, nullptr);
        std::uint8_t out[3];
        cmsDoTransform(transform, stored.data(), out, 1);
        through_profile = {out[0], out[1], out[2]};
        cmsDeleteTransform(transform);
        cmsCloseProfile(from);
        cmsCloseProfile(to);
    }
    Rgb plain{};
    for (int c = 0; c < 3; ++c) plain[c] = (stored[c] * stored[3] + 127) / 255;
    ASSERT_GT(distance(through_profile, plain), 20);  // the test tells the two apart

    for (const char* size : {"16", "64"}) {
        SCOPED_TRACE(std::string("thumbnails of ") + size);
        test::TempDir dir;
        const std::string source = dir / "src", destination = dir / "dst";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(destination);
        write_cmyk_jpeg(source + "/profiled.jpg", stored, profile);
        write_cmyk_jpeg(source + "/plain.jpg", stored, {});
        write_cmyk_jpeg(source + "/rgb-profile.jpg", stored, display_p3());
        const test::CliRun run =
            test::run_cli({"--no-progress", "--thumbnail-size", size, "--quality", "100", source, destination});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const Rgb got = middle_of(destination + "/prev/profiled.webp");
        EXPECT_LE(distance(got, through_profile), 3) << got[0] << "," << got[1] << "," << got[2];
        EXPECT_LE(distance(middle_of(destination + "/prev/plain.webp"), plain), 3);
        EXPECT_EQ(test::read_file(destination + "/prev/rgb-profile.webp"),
                  test::read_file(destination + "/prev/plain.webp"));
    }
}

// AVIF files mostly name their colour space by numbers (an nclx colour box) instead of a profile:
// Display P3 primaries are converted, while BT.709 primaries (those of sRGB) give the bytes of a
// file whose primaries are unspecified.
TEST(ColourProfile, AvifWithNumberedColourSpaceIsInSrgb) {
    const Rgb colour{200, 120, 60};
    const Rgb p3 = from_srgb(colour, display_p3());
    ASSERT_GT(distance(p3, colour), 8);
    test::TempDir dir;
    const std::string source = dir / "src", destination = dir / "dst";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(destination);
    const struct {
        const char* stem;
        Rgb pixels;
        int primaries;
    } files[] = {{"p3", p3, 12}, {"bt709", colour, 1}, {"unspecified", colour, 2}};
    for (const auto& file : files) {
        const std::string png = dir / (std::string(file.stem) + ".png");
        write_png(png, file.pixels, {});
        const std::string avif = source + "/" + file.stem + ".avif";
        ASSERT_TRUE(test::run_tool({"heif-enc", "-A", "-L", "-p", "chroma=444", "-o", avif, png}));
        // heif-enc 1.15 writes its nclx box with unspecified numbers whatever it is asked for:
        // the primaries and the curve (sRGB's, 13) are written into the box here.
        std::string bytes = test::read_file(avif);
        const std::size_t box = bytes.find("colrnclx");
        ASSERT_NE(box, std::string::npos);
        bytes[box + 8] = 0;
        bytes[box + 9] = char(file.primaries);
        bytes[box + 10] = 0;
        bytes[box + 11] = 13;
        test::write_file(avif, bytes);
    }
    const test::CliRun run =
        test::run_cli({"--no-progress", "--thumbnail-size", "16", "--quality", "100", source, destination});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const Rgb got = middle_of(destination + "/prev/p3.webp");
    EXPECT_LE(distance(got, colour), 3) << got[0] << "," << got[1] << "," << got[2];
    EXPECT_EQ(test::read_file(destination + "/prev/bt709.webp"),
              test::read_file(destination + "/prev/unspecified.webp"));
}

}  // namespace
}  // namespace mosaiko
