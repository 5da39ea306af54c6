#pragma once

// The horizontal pass on 128-bit vectors, one lane per channel. Included by each kernel's own
// source so that it is compiled with that kernel's instruction set; the anonymous namespace keeps
// the copies apart (one compiled for AVX2 must never stand in for the SSE2 one).

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/resample.h"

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

// `Channels` floats a pixel in `line`; for three channels the fourth lane reads the next pixel's
// first channel, which the caller keeps readable, and its result is dropped.
template <std::size_t Channels>
inline void horizontal_row_simd(const float* line, const PassWeights& pass, std::uint32_t width,
                                std::uint8_t* out) {
    const std::uint32_t* first = pass.first.data();
    const std::uint32_t* count = pass.count.data();
    const std::uint32_t* offset = pass.offset.data();
    const float* weights = pass.weights.data();
    std::uint32_t o = 0;
    // Two target pixels side by side: each sum is a chain of dependent adds, and two chains keep
    // the adder busy where one would wait on it.
    for (; o + 2 <= width; o += 2) {
        const float* source0 = line + std::size_t(first[o]) * Channels;
        const float* source1 = line + std::size_t(first[o + 1]) * Channels;
        const float* w0 = weights + offset[o];
        const float* w1 = weights + offset[o + 1];
        const std::uint32_t common = std::min(count[o], count[o + 1]);
        __m128 sums0 = _mm_setzero_ps(), sums1 = _mm_setzero_ps();
        std::uint32_t k = 0;
        for (; k < common; ++k) {
            sums0 = _mm_add_ps(sums0, _mm_mul_ps(_mm_set1_ps(w0[k]), _mm_loadu_ps(source0 + std::size_t(k) * Channels)));
            sums1 = _mm_add_ps(sums1, _mm_mul_ps(_mm_set1_ps(w1[k]), _mm_loadu_ps(source1 + std::size_t(k) * Channels)));
        }
        for (std::uint32_t rest = k; rest < count[o]; ++rest)
            sums0 = _mm_add_ps(sums0, _mm_mul_ps(_mm_set1_ps(w0[rest]), _mm_loadu_ps(source0 + std::size_t(rest) * Channels)));
        for (std::uint32_t rest = k; rest < count[o + 1]; ++rest)
            sums1 = _mm_add_ps(sums1, _mm_mul_ps(_mm_set1_ps(w1[rest]), _mm_loadu_ps(source1 + std::size_t(rest) * Channels)));
        const std::uint32_t bytes0 = to_bytes(sums0);
        const std::uint32_t bytes1 = to_bytes(sums1);
        std::memcpy(out + std::size_t(o) * Channels, &bytes0, Channels);
        std::memcpy(out + std::size_t(o + 1) * Channels, &bytes1, Channels);
    }
    for (; o < width; ++o) {
        const float* source = line + std::size_t(first[o]) * Channels;
        const float* w = weights + offset[o];
        __m128 sums = _mm_setzero_ps();
        for (std::uint32_t k = 0; k < count[o]; ++k)
            sums = _mm_add_ps(sums, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(source + std::size_t(k) * Channels)));
        const std::uint32_t bytes = to_bytes(sums);
        std::memcpy(out + std::size_t(o) * Channels, &bytes, Channels);
    }
}

inline void horizontal_row_any(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                               std::uint8_t* out) {
    if (channels == 4)
        horizontal_row_simd<4>(line, pass, width, out);
    else
        horizontal_row_simd<3>(line, pass, width, out);
}

}  // namespace
}  // namespace mosaiko::resample_detail
