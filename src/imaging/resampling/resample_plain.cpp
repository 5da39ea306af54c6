/*
 * Scalar two-pass resampling: pass_weights turns each axis into a list of source samples and
 * normalised weights per target sample, and resample_plain applies the vertical list first, into a
 * float intermediate, then the horizontal one. Rounding to bytes waits until the end of the second
 * pass, so the first loses nothing to it. Sums start at 0 and take their terms in ascending source
 * order; changing that order can change the resulting bits.
 */
#include <algorithm>
#include <cmath>

#include "imaging/resampling/resample.h"
#include "imaging/resampling/resample_premultiplied.h"

namespace mosaiko {

// Zero from 2 outwards and negative between 1 and 2: x = 0 gives 1, x = 1 gives 0, x = 1.5 gives
// −0.0625. The negative weights let a sum leave 0 … 255.
float catmull_rom(float x) {
    const float a = std::fabs(x);
    if (a < 1.0f) return (9.0f * a * a * a - 15.0f * a * a + 6.0f) / 6.0f;
    if (a < 2.0f) return (-3.0f * a * a * a + 15.0f * a * a - 24.0f * a + 12.0f) / 6.0f;
    return 0.0f;
}

// Upper bound on one target sample's span: four times the shrink factor, plus room for rounding
// both ends outwards, but no more than the source has. Shrinking 4000 to 1000 gives 4 × 4 + 3 =
// 19.
std::uint32_t most_samples_read(std::uint32_t source_length, std::uint32_t target_length) {
    const double shrink = std::max(double(source_length) / double(std::max(target_length, 1u)), 1.0);
    return static_cast<std::uint32_t>(std::min<double>(source_length, std::ceil(4.0 * shrink) + 3.0));
}

// Both lengths must be at least 1. For 8 to 4, target 1 has its centre at 3 and a reach of 4, so
// it reads samples 0 to 6, cut at the left edge.
PassWeights pass_weights(std::uint32_t source_length, std::uint32_t target_length) {
    PassWeights pass;
    // Held exactly that long (not the doubling of push_back), as RowStreamResampler::bytes_for counts it.
    pass.weights.reserve(std::size_t(most_samples_read(source_length, target_length)) * target_length);
    pass.first.resize(target_length);
    pass.count.resize(target_length);
    pass.offset.resize(target_length);
    const float ratio = float(source_length) / float(target_length);
    // Shrinking stretches the curve by the ratio so that every source sample counts; enlarging
    // keeps its natural width.
    const float s = std::max(ratio, 1.0f);
    const float reach = 2.0f * s;
    const auto last = static_cast<float>(source_length - 1);
    for (std::uint32_t o = 0; o < target_length; ++o) {
        const float c = (float(o) + 0.5f) * ratio;
        const float first = std::clamp(std::floor(c - reach), 0.0f, last);
        const float end = std::clamp(std::ceil(c + reach), first + 1.0f, float(source_length));
        // Above 2^24 a float no longer holds every whole number, and the bounds may round past
        // the last sample; below it these clamps change nothing.
        const auto begin_index = std::min(static_cast<std::uint32_t>(first), source_length - 1);
        const auto end_index = std::clamp(static_cast<std::uint32_t>(end), begin_index + 1, source_length);
        pass.first[o] = begin_index;
        pass.count[o] = end_index - begin_index;
        pass.offset[o] = static_cast<std::uint32_t>(pass.weights.size());
        float sum = 0.0f;
        for (std::uint32_t i = begin_index; i < end_index; ++i) {
            // c counts from the picture's edge, where sample i has its centre at i + 0.5, hence
            // the half taken off.
            const float w = catmull_rom((float(i) - (c - 0.5f)) / s);
            pass.weights.push_back(w);
            sum += w;
        }
        // Makes the weights sum to 1 up to rounding, also where the edge cut the span, so flat
        // areas keep their brightness.
        for (std::uint32_t i = 0; i < pass.count[o]; ++i) pass.weights[pass.offset[o] + i] /= sum;
    }
    return pass;
}

namespace {

// The clamp must precede the cast, as converting an out-of-range float to a byte is undefined.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 255.0f))); }

}  // namespace

void resample_plain(const Image& in, std::uint32_t width, std::uint32_t height, Image& out) {
    const std::size_t channels = channels_of(in.layout);
    const PassWeights vertical = pass_weights(in.height, height);
    const PassWeights horizontal = pass_weights(in.width, width);
    // With transparency the passes sum colour × alpha (an exact integer) and alpha; the colour is
    // divided by the alpha at the end (resample_premultiplied.h).
    const bool premultiply = has_transparency(in);
    const auto sample = [&](std::uint32_t y, std::uint32_t x, std::size_t ch) {
        const std::uint8_t* pixel = in.row(y) + x * channels;
        if (!premultiply) return float(pixel[ch]);
        return float(ch == 3 ? pixel[3] : unsigned(pixel[ch]) * pixel[3]);
    };

    // First pass: every column to the new height, four float channels per sample.
    std::vector<float> middle(std::size_t(in.width) * height * 4, 0.0f);
    for (std::uint32_t o = 0; o < height; ++o) {
        for (std::uint32_t x = 0; x < in.width; ++x) {
            for (std::size_t ch = 0; ch < channels; ++ch) {
                float acc = 0.0f;
                for (std::uint32_t k = 0; k < vertical.count[o]; ++k) {
                    const std::uint32_t y = vertical.first[o] + k;
                    acc += vertical.weights[vertical.offset[o] + k] * sample(y, x, ch);
                }
                // The stride is four floats even for fewer channels; the unused ones stay 0.
                middle[(std::size_t(o) * in.width + x) * 4 + ch] = acc;
            }
        }
    }

    // Second pass: every row of the intermediate to the new width.
    out.allocate(width, height, in.layout);
    for (std::uint32_t y = 0; y < height; ++y) {
        const float* line = &middle[std::size_t(y) * in.width * 4];
        std::uint8_t* target = out.row(y);
        for (std::uint32_t o = 0; o < width; ++o) {
            float sums[4] = {};
            for (std::size_t ch = 0; ch < channels; ++ch) {
                float acc = 0.0f;
                for (std::uint32_t k = 0; k < horizontal.count[o]; ++k) {
                    const std::uint32_t x = horizontal.first[o] + k;
                    acc += horizontal.weights[horizontal.offset[o] + k] * line[std::size_t(x) * 4 + ch];
                }
                sums[ch] = acc;
                target[o * channels + ch] = to_byte(acc);
            }
            // Overwrites the provisional bytes just stored, which for colour came from undivided
            // sums: 25600 at alpha 128 becomes 200.
            if (premultiply) resample_detail::unpremultiply_pixel(sums, target + o * channels);
        }
    }
}

}  // namespace mosaiko
