// The baseline kernel: SSE2 is part of every x86-64 processor, so this one needs no flags.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "imaging/resampling/resample_horizontal_simd.h"
#include "imaging/resampling/resample_kernels.h"

namespace mosaiko::resample_detail {

namespace {

inline __m128 widen_low(__m128i words) { return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128())); }
inline __m128 widen_high(__m128i words) { return _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, _mm_setzero_si128())); }

inline __m128 add_product(__m128 sums, __m128 weight, __m128 samples) {
    return _mm_add_ps(sums, _mm_mul_ps(weight, samples));
}

}  // namespace

void vertical_row_sse2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                       std::size_t length, float* out) {
    std::size_t j = 0;
    // Sixteen bytes at a time: four vectors of sums stay in registers over all the rows.
    for (; j + 16 <= length; j += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        for (std::uint32_t k = 0; k < count; ++k) {
            const __m128 w = _mm_set1_ps(weights[k]);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + j));
            const __m128i low = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
            const __m128i high = _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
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
        for (std::uint32_t k = 0; k < count; ++k) sum += weights[k] * float(rows[k][j]);
        out[j] = sum;
    }
}

void horizontal_row_sse2(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                         std::uint8_t* out) {
    horizontal_row_any(line, pass, width, channels, out);
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
