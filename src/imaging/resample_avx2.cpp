// Built with -mavx2 (and without -mfma: a fused multiply-add would change the bits); called only
// where the processor reports AVX2.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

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
    // The row is summed strip by strip, source row after source row: each strip of sums stays in
    // the first-level cache while every source row is read front to back, which the processor's
    // prefetcher follows (reading the rows across, 32 at once, it could not). Every sum still
    // takes its terms in the order of the source rows, starting from 0.
    constexpr std::size_t strip = 2048;
    for (std::size_t start = 0; start < length; start += strip) {
        const std::size_t n = std::min(strip, length - start);
        float* sums = out + start;
        for (std::uint32_t k = 0; k < count; ++k) {
            const __m256 w = _mm256_set1_ps(weights[k]);
            const std::uint8_t* row = rows[k] + start;
            // The next source row's strip is fetched while this one is summed: a fresh row is
            // a new stream that the prefetcher would only pick up after a few misses.
            const std::uint8_t* next_row = rows[k + 1 < count ? k + 1 : k] + start;
            std::size_t j = 0;
            if (k == 0) {
                const __m256 zero = _mm256_setzero_ps();
                for (; j + 8 <= n; j += 8) _mm256_storeu_ps(sums + j, add_product(zero, w, widen(row + j)));
                for (; j < n; ++j) sums[j] = 0.0f + weights[k] * float(row[j]);
                continue;
            }
            for (; j + 32 <= n; j += 32) {
                if (j % 64 == 0) _mm_prefetch(reinterpret_cast<const char*>(next_row + j), _MM_HINT_T0);
                _mm256_storeu_ps(sums + j, add_product(_mm256_loadu_ps(sums + j), w, widen(row + j)));
                _mm256_storeu_ps(sums + j + 8, add_product(_mm256_loadu_ps(sums + j + 8), w, widen(row + j + 8)));
                _mm256_storeu_ps(sums + j + 16, add_product(_mm256_loadu_ps(sums + j + 16), w, widen(row + j + 16)));
                _mm256_storeu_ps(sums + j + 24, add_product(_mm256_loadu_ps(sums + j + 24), w, widen(row + j + 24)));
            }
            for (; j + 8 <= n; j += 8)
                _mm256_storeu_ps(sums + j, add_product(_mm256_loadu_ps(sums + j), w, widen(row + j)));
            for (; j < n; ++j) sums[j] += weights[k] * float(row[j]);
        }
    }
}

void horizontal_row_avx2(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                         std::uint8_t* out) {
    horizontal_row_any(line, pass, width, channels, out);
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
