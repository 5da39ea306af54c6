#pragma once

// The horizontal pass on 128-bit vectors, one lane per channel. Included by each kernel's own
// source so that it is compiled with that kernel's instruction set; the anonymous namespace keeps
// the copies apart (one compiled for AVX2 must never stand in for the SSE2 one).

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/resampling/resample.h"

namespace mosaiko::resample_detail {
namespace {

// Clamps to 0 … 255 and rounds half away from zero, as std::round(std::clamp(v, 0, 255)) does:
// adding 0.5 before truncating would round 0.49999997 up, so the fraction is tested instead
// (it is exact, the values being far below 2^23).
inline std::uint32_t to_bytes(__m128 sums) {
    const __m128 v = _mm_min_ps(_mm_max_ps(sums, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    __m128i whole = _mm_cvttps_epi32(v);
    const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    whole = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
    const __m128i words = _mm_packs_epi32(whole, whole);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Sums one target pixel's terms into `sums`, in the order of its source pixels.
template <std::size_t Channels>
inline __m128 add_terms(__m128 sums, const float* source, const float* w, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t k = from; k < to; ++k)
        sums = _mm_add_ps(sums, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(source + std::size_t(k) * Channels)));
    return sums;
}

// `Channels` floats a pixel in `line`; for three channels the fourth lane reads the next pixel's
// first channel, which the caller keeps readable, and its result is dropped.
template <std::size_t Channels>
inline void horizontal_row_simd(const float* line, const PassWeights& pass, std::uint32_t width, std::uint8_t* out) {
    const std::uint32_t* first = pass.first.data();
    const std::uint32_t* count = pass.count.data();
    const std::uint32_t* offset = pass.offset.data();
    const float* weights = pass.weights.data();
    // Several target pixels side by side: each sum is a chain of dependent adds, and one chain
    // would leave the adders waiting on its last result; six chains keep both of them busy.
    constexpr std::uint32_t group = 6;
    std::uint32_t o = 0;
    for (; o + group <= width; o += group) {
        const float* source[group];
        const float* w[group];
        __m128 sums[group];
        std::uint32_t common = count[o];
#pragma GCC unroll 8
        for (std::uint32_t g = 0; g < group; ++g) {
            source[g] = line + std::size_t(first[o + g]) * Channels;
            w[g] = weights + offset[o + g];
            sums[g] = _mm_setzero_ps();
            common = std::min(common, count[o + g]);
        }
        for (std::uint32_t k = 0; k < common; ++k) {
#pragma GCC unroll 8
            for (std::uint32_t g = 0; g < group; ++g)
                sums[g] = _mm_add_ps(
                    sums[g], _mm_mul_ps(_mm_set1_ps(w[g][k]), _mm_loadu_ps(source[g] + std::size_t(k) * Channels)));
        }
#pragma GCC unroll 8
        for (std::uint32_t g = 0; g < group; ++g) {
            const std::uint32_t bytes = to_bytes(add_terms<Channels>(sums[g], source[g], w[g], common, count[o + g]));
            std::memcpy(out + std::size_t(o + g) * Channels, &bytes, Channels);
        }
    }
    for (; o < width; ++o) {
        const std::uint32_t bytes = to_bytes(add_terms<Channels>(
            _mm_setzero_ps(), line + std::size_t(first[o]) * Channels, weights + offset[o], 0, count[o]));
        std::memcpy(out + std::size_t(o) * Channels, &bytes, Channels);
    }
}

// A HorizontalRow: horizontal_row_simd for the picture's channel count (3 or 4).
inline void horizontal_row_any(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                               std::uint8_t* out) {
    if (channels == 4)
        horizontal_row_simd<4>(line, pass, width, out);
    else
        horizontal_row_simd<3>(line, pass, width, out);
}

}  // namespace
}  // namespace mosaiko::resample_detail
