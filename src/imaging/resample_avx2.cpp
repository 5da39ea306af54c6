// Built with -mavx2 (and without -mfma: a fused multiply-add would change the bits); called only
// where the processor reports AVX2.
#if defined(__x86_64__)

#include <immintrin.h>

#include "imaging/resample_horizontal_simd.h"
#include "imaging/resample_kernels.h"

namespace mosaiko::resample_detail {

namespace {

inline __m256 widen(const std::uint8_t* eight_bytes) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(eight_bytes))));
}

inline __m256 add_product(__m256 sums, __m256 weight, __m256 samples) {
    return _mm256_add_ps(sums, _mm256_mul_ps(weight, samples));
}

}  // namespace

void vertical_row_avx2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                       std::size_t length, float* out) {
    std::size_t j = 0;
    // Thirty-two bytes at a time: four vectors of sums stay in registers over all the rows.
    for (; j + 32 <= length; j += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(),
               s3 = _mm256_setzero_ps();
        for (std::uint32_t k = 0; k < count; ++k) {
            const __m256 w = _mm256_set1_ps(weights[k]);
            const std::uint8_t* row = rows[k] + j;
            s0 = add_product(s0, w, widen(row));
            s1 = add_product(s1, w, widen(row + 8));
            s2 = add_product(s2, w, widen(row + 16));
            s3 = add_product(s3, w, widen(row + 24));
        }
        _mm256_storeu_ps(out + j, s0);
        _mm256_storeu_ps(out + j + 8, s1);
        _mm256_storeu_ps(out + j + 16, s2);
        _mm256_storeu_ps(out + j + 24, s3);
    }
    for (; j + 8 <= length; j += 8) {
        __m256 s = _mm256_setzero_ps();
        for (std::uint32_t k = 0; k < count; ++k) s = add_product(s, _mm256_set1_ps(weights[k]), widen(rows[k] + j));
        _mm256_storeu_ps(out + j, s);
    }
    for (; j < length; ++j) {
        float sum = 0.0f;
        for (std::uint32_t k = 0; k < count; ++k) sum += weights[k] * float(rows[k][j]);
        out[j] = sum;
    }
}

void horizontal_row_avx2(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                         std::uint8_t* out) {
    horizontal_row_any(line, pass, width, channels, out);
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
