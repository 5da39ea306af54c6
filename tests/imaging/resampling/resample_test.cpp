#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "imaging/resampling/resample.h"
#include "imaging/resampling/resample_kernels.h"

namespace mosaiko {
namespace {

Image picture_of(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                 const std::vector<std::uint8_t>& bytes) {
    Image image;
    image.allocate(width, height, layout);
    std::memcpy(image.samples.data(), bytes.data(), image.byte_size());
    return image;
}

// Noise, so that neighbouring samples differ by up to 255 and the filter's overshoot gets
// clamped at both ends.
Image noise(std::uint32_t width, std::uint32_t height, PixelLayout layout, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * channels_of(layout));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
    return picture_of(width, height, layout, bytes);
}

std::vector<std::uint8_t> samples_of(const Image& image) {
    return {image.samples.data(), image.samples.data() + image.byte_size()};
}

// --- The reference itself, against values worked out by hand. ---

TEST(CatmullRom, HasItsKnownValues) {
    EXPECT_EQ(catmull_rom(0.0f), 1.0f);
    for (float x : {-2.0f, -1.0f, 1.0f, 2.0f, 2.5f, -7.0f}) EXPECT_EQ(catmull_rom(x), 0.0f) << x;
    EXPECT_FLOAT_EQ(catmull_rom(0.5f), 0.5625f);
    EXPECT_FLOAT_EQ(catmull_rom(-0.5f), 0.5625f);
    EXPECT_FLOAT_EQ(catmull_rom(1.5f), -0.0625f);
    EXPECT_FLOAT_EQ(catmull_rom(0.25f), 0.8671875f);
    EXPECT_FLOAT_EQ(catmull_rom(1.25f), -0.0703125f);
}

TEST(PassWeights, CoverTheFilterReachAndSumToOne) {
    struct Case {
        std::uint32_t source, target;
    };
    for (const Case c :
         {Case{4000, 500}, Case{3000, 375}, Case{200, 333}, Case{5, 3}, Case{1, 500}, Case{5000, 1}, Case{7, 13}}) {
        const PassWeights pass = pass_weights(c.source, c.target);
        ASSERT_EQ(pass.first.size(), c.target);
        for (std::uint32_t o = 0; o < c.target; ++o) {
            ASSERT_GE(pass.count[o], 1u);
            ASSERT_LE(pass.first[o] + pass.count[o], c.source) << c.source << "→" << c.target << " at " << o;
            const float* w = &pass.weights[pass.offset[o]];
            EXPECT_NEAR(std::accumulate(w, w + pass.count[o], 0.0), 1.0, 1e-5) << c.source << "→" << c.target;
        }
    }
    // Shrinking 8 to 1: an inner target sample reads 32 sources, ±16 around its centre.
    const PassWeights eighth = pass_weights(4000, 500);
    EXPECT_EQ(eighth.first[0], 0u);
    EXPECT_EQ(eighth.count[0], 20u);
    EXPECT_EQ(eighth.first[10], 84u - 16u);
    EXPECT_EQ(eighth.count[10], 32u);
}

// Above 2^24 a float no longer holds every whole number: 16777219 reads as 16777220, and the last
// target's reach once ran past the last source sample.
TEST(PassWeights, StayInsideASideLongerThanAFloatCountsExactly) {
    constexpr std::uint32_t source = 16777219;
    const PassWeights pass = pass_weights(source, 500);
    for (std::uint32_t o = 0; o < 500; ++o) {
        ASSERT_GE(pass.count[o], 1u) << o;
        ASSERT_LE(std::uint64_t(pass.first[o]) + pass.count[o], source) << o;
    }
}

TEST(ResamplePlain, KeepsAConstantPictureConstant) {
    for (const auto layout : {PixelLayout::rgb8, PixelLayout::rgba8}) {
        const std::size_t channels = channels_of(layout);
        std::vector<std::uint8_t> bytes(std::size_t(41) * 29 * channels);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i % channels == 3 ? 200 : 77 + i % channels);
        const Image in = picture_of(41, 29, layout, bytes);
        for (const auto& [w, h] : {std::pair{7u, 5u}, std::pair{90u, 64u}}) {
            Image out;
            resample_plain(in, w, h, out);
            ASSERT_EQ(out.layout, layout);
            for (std::size_t i = 0; i < out.byte_size(); ++i)
                ASSERT_EQ(out.samples.data()[i], bytes[i % channels]) << w << "×" << h << " sample " << i;
        }
    }
}

// A black and a white pixel, enlarged to four: 0, 53, 202, 255 (the outer two overshoot and are
// clamped), along a row and along a column.
TEST(ResamplePlain, EnlargesATwoPixelLineByHand) {
    const std::vector<std::uint8_t> expected = {0, 53, 202, 255};
    const Image row = picture_of(2, 1, PixelLayout::rgb8, {0, 0, 0, 255, 255, 255});
    const Image column = picture_of(1, 2, PixelLayout::rgb8, {0, 0, 0, 255, 255, 255});
    Image wide, tall;
    resample_plain(row, 4, 1, wide);
    resample_plain(column, 1, 4, tall);
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(wide.samples.data()[i * 3 + ch], expected[i]) << "pixel " << i;
            EXPECT_EQ(tall.samples.data()[i * 3 + ch], expected[i]) << "pixel " << i;
        }
    }
}

// Transparent pixels' colour must not show: the passes weight colour by alpha. The expected pixels
// were worked out apart from this code (the same Catmull-Rom weights in double precision, colour ×
// alpha summed, divided by the summed alpha, rounded half away from zero; none lies near a half).
// Weighting straight colour gave pink for the first case ([255, 53, 53, 53]), and the opaque
// pictures keep the values that straight weighting gives them.
TEST(Resample, WeightsColourByAlphaSoThatTransparentColourDoesNotBleed) {
    using P = std::vector<std::uint8_t>;
    const P clear_red = {255, 0, 0, 0}, white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    const auto join = [](std::initializer_list<P> pixels) {
        P bytes;
        for (const P& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
        return bytes;
    };
    struct Case {
        const char* name;
        std::uint32_t width, height;
        P pixels;
        std::uint32_t target_width, target_height;
        P expected;
    };
    const Case cases[] = {
        {"transparent red beside white, enlarged", 2, 1, join({clear_red, white}), 4, 1,
         join({{0, 0, 0, 0}, {255, 255, 255, 53}, {255, 255, 255, 202}, {255, 255, 255, 255}})},
        {"transparent red beside white, shrunk", 8, 1,
         join({clear_red, clear_red, clear_red, white, white, white, white, white}), 3, 1,
         join({{255, 255, 255, 4}, {255, 255, 255, 214}, {255, 255, 255, 255}})},
        {"partly transparent colours, both ways", 4, 3,
         join({{200, 100, 50, 128},
               {10, 220, 90, 255},
               {0, 0, 255, 0},
               {90, 90, 90, 64},
               {255, 255, 0, 255},
               {0, 0, 0, 0},
               {30, 60, 90, 200},
               {250, 10, 10, 10},
               {0, 128, 255, 32},
               {255, 255, 255, 255},
               {77, 77, 77, 0},
               {5, 200, 100, 180}}),
         3, 2,
         join({{174, 197, 35, 179},
               {0, 165, 86, 117},
               {98, 29, 86, 44},
               {239, 252, 123, 130},
               {196, 190, 217, 117},
               {0, 160, 81, 104}})},
        {"opaque RGBA keeps straight weighting", 2, 1, join({black, white}), 4, 1,
         join({{0, 0, 0, 255}, {53, 53, 53, 255}, {202, 202, 202, 255}, {255, 255, 255, 255}})},
    };
    for (const Case& c : cases) {
        const Image in = picture_of(c.width, c.height, PixelLayout::rgba8, c.pixels);
        Image plain, fast;
        resample_plain(in, c.target_width, c.target_height, plain);
        EXPECT_EQ(samples_of(plain), c.expected) << c.name << " (plain)";
        for (const ResampleKernel kernel : available_resample_kernels()) {
            resample_with(kernel, in, c.target_width, c.target_height, fast);
            EXPECT_EQ(samples_of(fast), c.expected) << c.name << " (" << kernel_name(kernel) << ")";
        }
    }
}

// --- The fast kernels give the reference's bits. ---

struct Fitting {
    std::uint32_t width, height, target_width, target_height;
};

std::string describe(const Fitting& f, PixelLayout layout) {
    return std::to_string(f.width) + "×" + std::to_string(f.height) + "→" + std::to_string(f.target_width) + "×" +
           std::to_string(f.target_height) + " " + layout_name(layout);
}

void expect_every_kernel_matches_plain(const Fitting& f, PixelLayout layout, unsigned seed) {
    const Image in = noise(f.width, f.height, layout, seed);
    Image reference;
    resample_plain(in, f.target_width, f.target_height, reference);
    const auto expected = samples_of(reference);
    for (const ResampleKernel kernel : available_resample_kernels()) {
        Image out;
        out.allocate(3, 3, PixelLayout::rgba8);  // a worker's buffer, left from an earlier picture
        resample_with(kernel, in, f.target_width, f.target_height, out);
        ASSERT_EQ(out.width, f.target_width);
        ASSERT_EQ(out.height, f.target_height);
        ASSERT_EQ(out.layout, layout);
        const auto actual = samples_of(out);
        const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin());
        EXPECT_TRUE(mismatch.first == expected.end())
            << kernel_name(kernel) << " " << describe(f, layout) << ": first difference at byte "
            << (mismatch.first - expected.begin());
    }
    Image out;
    resample(in, f.target_width, f.target_height, out);
    EXPECT_EQ(samples_of(out), expected) << "resample " << describe(f, layout);
}

TEST(ResampleFast, MatchesPlainBitForBitOnEveryKernel) {
    ASSERT_FALSE(available_resample_kernels().empty());
    const Fitting fittings[] = {
        {300, 200, 500, 333},  // enlarged
        {5, 1000, 3, 500},     // narrow: rows shorter than one vector
        {1, 5000, 1, 500},     // one pixel wide
        {2, 1, 4, 1},          // enlarged along a single row
        {37, 23, 17, 11},      // odd sizes, tails of every length
        {101, 67, 250, 7},     // wider and flatter at once
        {1001, 13, 3, 1},      // everything into a few samples
        {633, 479, 211, 160},  // shrunk by a ratio that is not a whole number
    };
    unsigned seed = 1;
    for (const auto& fitting : fittings)
        for (const auto layout : {PixelLayout::rgb8, PixelLayout::rgba8})
            expect_every_kernel_matches_plain(fitting, layout, seed++);
}

// A twelve-megapixel photo: long rows, 32 source rows per target row, and enough rows that they
// are shared out over several threads.
TEST(ResampleFast, MatchesPlainOnAPhotoSizedPicture) {
    expect_every_kernel_matches_plain({4000, 3000, 500, 375}, PixelLayout::rgb8, 99);
    // With transparency (the noise's alpha), through the premultiplied passes.
    expect_every_kernel_matches_plain({4000, 3000, 500, 375}, PixelLayout::rgba8, 98);
}

}  // namespace
}  // namespace mosaiko
