// Built with -mavx2 (and without -mfma: a fused multiply-add would change the bits); called only
// where the processor reports AVX2.
#if defined(__x86_64__)

#include <immintrin.h>

#include "imaging/resampling/resample_horizontal_simd.h"
#include "imaging/resampling/resample_kernels.h"
#include "imaging/resampling/resample_premultiplied.h"
#include "imaging/resampling/resample_vertical_blocks.h"

namespace mosaiko::resample_detail {

namespace {

// The set of operations handed to vertical_row_blocks as a template argument; all are static, so
// no object is ever made.
struct Vector {
    using V = __m256;
    static constexpr std::size_t lanes = 8;
    static V zero() { return _mm256_setzero_ps(); }
    static V broadcast(float value) { return _mm256_set1_ps(value); }
    static void store(float* to, V value) { _mm256_storeu_ps(to, value); }
    // Reads exactly eight bytes, at any alignment, and zero-extends them, so 200 becomes 200.0f
    // and not a negative number.
    static V widen(const std::uint8_t* eight_bytes) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(eight_bytes))));
    }
    static float scalar(const std::uint8_t* row, std::size_t j) { return float(row[j]); }
    // Multiply and add round separately, as the one-sample-at-a-time sums do; fusing them would
    // round once and change the last bits.
    static V add_product(V sums, V weight, V samples) { return _mm256_add_ps(sums, _mm256_mul_ps(weight, samples)); }
};

// Two RGBA pixels a vector, each colour sample times its pixel's alpha as it is widened.
struct Premultiplied : Vector {
    // The pointer must stand at the start of a pixel, since lanes 3 and 7 are taken as the alphas.
    static V widen(const std::uint8_t* two_pixels) {
        const __m256i words = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(two_pixels)));
        // The shuffle spreads each pixel's alpha over its own 128-bit half; the blend then puts 1
        // in the alpha lanes so that alpha is not squared: (200, 100, 50, 128) becomes (25600,
        // 12800, 6400, 128).
        const __m256i alphas =
            _mm256_blend_epi32(_mm256_shuffle_epi32(words, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_set1_epi32(1), 0b10001000);
        // Products reach at most 255 × 255 = 65025, which a float holds exactly.
        return _mm256_cvtepi32_ps(_mm256_mullo_epi32(words, alphas));
    }
    // Hides the inherited scalar, and must agree with widen on every sample.
    static float scalar(const std::uint8_t* row, std::size_t j) { return premultiplied_sample(row, j); }
};

}  // namespace

void vertical_row_avx2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count, std::size_t length,
                       float* out) {
    vertical_row_blocks<Vector>(rows, weights, count, length, out);
}

void vertical_row_premultiplied_avx2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                     std::size_t length, float* out) {
    vertical_row_blocks<Premultiplied>(rows, weights, count, length, out);
}

void horizontal_row_avx2(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                         std::uint8_t* out) {
    // Takes straight sums only: resample_on sends premultiplied rows to
    // horizontal_row_premultiplied instead.
    horizontal_row_any(line, pass, width, channels, out);
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
