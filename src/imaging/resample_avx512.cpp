// Built with -mavx512f (which brings no FMA of its own; the engine's -ffp-contract=off keeps the
// multiplies and adds apart); called only where the processor reports AVX-512F.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "imaging/resample_horizontal_simd.h"
#include "imaging/resample_kernels.h"

namespace mosaiko::resample_detail {

namespace {

// The zero-masked forms with every lane selected are the plain conversions; the plain intrinsics
// trip a false "may be used uninitialized" warning in GCC 12's own header.
inline __m512 widen(const std::uint8_t* sixteen_bytes) {
    constexpr __mmask16 all = 0xFFFF;
    const __m512i words =
        _mm512_maskz_cvtepu8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen_bytes)));
    return _mm512_maskz_cvtepi32_ps(all, words);
}

inline __m512 add_product(__m512 sums, __m512 weight, __m512 samples) {
    return _mm512_add_ps(sums, _mm512_mul_ps(weight, samples));
}

}  // namespace

void vertical_row_avx512(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                         std::size_t length, float* out) {
    // As in the AVX2 kernel: strip by strip, source row after source row, each sum from 0 in
    // the order of the rows.
    constexpr std::size_t strip = 2048;
    for (std::size_t start = 0; start < length; start += strip) {
        const std::size_t n = std::min(strip, length - start);
        float* sums = out + start;
        for (std::uint32_t k = 0; k < count; ++k) {
            const __m512 w = _mm512_set1_ps(weights[k]);
            const std::uint8_t* row = rows[k] + start;
            // The next source row's strip is fetched while this one is summed: a fresh row is
            // a new stream that the prefetcher would only pick up after a few misses.
            const std::uint8_t* next_row = rows[k + 1 < count ? k + 1 : k] + start;
            std::size_t j = 0;
            if (k == 0) {
                const __m512 zero = _mm512_setzero_ps();
                for (; j + 16 <= n; j += 16) _mm512_storeu_ps(sums + j, add_product(zero, w, widen(row + j)));
                for (; j < n; ++j) sums[j] = 0.0f + weights[k] * float(row[j]);
                continue;
            }
            for (; j + 64 <= n; j += 64) {
                _mm_prefetch(reinterpret_cast<const char*>(next_row + j), _MM_HINT_T0);
                _mm512_storeu_ps(sums + j, add_product(_mm512_loadu_ps(sums + j), w, widen(row + j)));
                _mm512_storeu_ps(sums + j + 16, add_product(_mm512_loadu_ps(sums + j + 16), w, widen(row + j + 16)));
                _mm512_storeu_ps(sums + j + 32, add_product(_mm512_loadu_ps(sums + j + 32), w, widen(row + j + 32)));
                _mm512_storeu_ps(sums + j + 48, add_product(_mm512_loadu_ps(sums + j + 48), w, widen(row + j + 48)));
            }
            for (; j + 16 <= n; j += 16)
                _mm512_storeu_ps(sums + j, add_product(_mm512_loadu_ps(sums + j), w, widen(row + j)));
            for (; j < n; ++j) sums[j] += weights[k] * float(row[j]);
        }
    }
}

void horizontal_row_avx512(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                           std::uint8_t* out) {
    horizontal_row_any(line, pass, width, channels, out);
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
