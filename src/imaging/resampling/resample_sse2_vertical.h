#pragma once

// The SSE2 vertical pass, shared by the straight kernel and the premultiplied one: sixteen bytes
// at a time, four vectors of sums kept in registers over all the rows, products added one by one
// (never fused), so that both keep the plain resampler's order of operations. `words` turns two
// pixels' 16-bit samples before they are widened (as they are, or times their alpha); `sample`
// gives one sample of the bytes left over at the row's end in the same way.

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace mosaiko::resample_detail {

template <typename Words, typename Sample>
inline void vertical_row_sse2_with(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                   std::size_t length, float* out, Words words, Sample sample) {
    const auto widen_low = [](__m128i w) { return _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, _mm_setzero_si128())); };
    const auto widen_high = [](__m128i w) { return _mm_cvtepi32_ps(_mm_unpackhi_epi16(w, _mm_setzero_si128())); };
    const auto add_product = [](__m128 sums, __m128 weight, __m128 samples) {
        return _mm_add_ps(sums, _mm_mul_ps(weight, samples));
    };
    std::size_t j = 0;
    for (; j + 16 <= length; j += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        for (std::uint32_t k = 0; k < count; ++k) {
            const __m128 w = _mm_set1_ps(weights[k]);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + j));
            const __m128i low = words(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
            const __m128i high = words(_mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
            s0 = add_product(s0, w, widen_low(low));
            s1 = add_product(s1, w, widen_high(low));
            s2 = add_product(s2, w, widen_low(high));
            s3 = add_product(s3, w, widen_high(high));
        }
        _mm_storeu_ps(out + j, s0);
        _mm_storeu_ps(out + j + 4, s1);
        _mm_storeu_ps(out + j + 8, s2);
        _mm_storeu_ps(out + j + 12, s3);
    }
    for (; j < length; ++j) {
        float sum = 0.0f;
        for (std::uint32_t k = 0; k < count; ++k) sum += weights[k] * sample(rows[k], j);
        out[j] = sum;
    }
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
