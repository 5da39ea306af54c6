// Built with -mavx512f (which brings no FMA of its own; the engine's -ffp-contract=off keeps the
// multiplies and adds apart); called only where the processor reports AVX-512F.
#if defined(__x86_64__)

#include <immintrin.h>

#include "imaging/resampling/resample_horizontal_simd.h"
#include "imaging/resampling/resample_kernels.h"
#include "imaging/resampling/resample_premultiplied.h"
#include "imaging/resampling/resample_vertical_blocks.h"

namespace mosaiko::resample_detail {

namespace {

struct Vector {
    using V = __m512;
    static constexpr std::size_t lanes = 16;
    static V zero() { return _mm512_setzero_ps(); }
    static V broadcast(float value) { return _mm512_set1_ps(value); }
    static void store(float* to, V value) { _mm512_storeu_ps(to, value); }
    // The zero-masked forms with every lane selected are the plain conversions; the plain
    // intrinsics trip a false "may be used uninitialized" warning in GCC 12's own header.
    static V widen(const std::uint8_t* sixteen_bytes) {
        constexpr __mmask16 all = 0xFFFF;
        const __m512i words =
            _mm512_maskz_cvtepu8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen_bytes)));
        return _mm512_maskz_cvtepi32_ps(all, words);
    }
    static float scalar(const std::uint8_t* row, std::size_t j) { return float(row[j]); }
    static V add_product(V sums, V weight, V samples) { return _mm512_add_ps(sums, _mm512_mul_ps(weight, samples)); }
};

// Four RGBA pixels a vector, each colour sample times its pixel's alpha as it is widened.
struct Premultiplied : Vector {
    static V widen(const std::uint8_t* four_pixels) {
        constexpr __mmask16 all = 0xFFFF;
        const __m512i words =
            _mm512_maskz_cvtepu8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(four_pixels)));
        const __m512i alphas = _mm512_mask_blend_epi32(0x8888, _mm512_maskz_shuffle_epi32(all, words, _MM_PERM_DDDD),
                                                       _mm512_set1_epi32(1));
        return _mm512_maskz_cvtepi32_ps(all, _mm512_maskz_mullo_epi32(all, words, alphas));
    }
    static float scalar(const std::uint8_t* row, std::size_t j) { return premultiplied_sample(row, j); }
};

}  // namespace

void vertical_row_avx512(const std::uint8_t* const* rows, const float* weights, std::uint32_t count, std::size_t length,
                         float* out) {
    vertical_row_blocks<Vector>(rows, weights, count, length, out);
}

void vertical_row_premultiplied_avx512(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                       std::size_t length, float* out) {
    vertical_row_blocks<Premultiplied>(rows, weights, count, length, out);
}

void horizontal_row_avx512(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                           std::uint8_t* out) {
    horizontal_row_any(line, pass, width, channels, out);
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
