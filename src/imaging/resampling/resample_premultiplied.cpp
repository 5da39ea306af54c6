// The premultiplied passes on SSE2, which every x86-64 processor has: the vertical one of the SSE2
// kernel (the AVX2 and AVX-512 kernels have their own), the horizontal one of every kernel. The
// vertical pass premultiplies as it reads (a byte times its pixel's alpha fits 16 bits exactly),
// so that no premultiplied copy of the picture is ever held.
#include "imaging/resampling/resample_premultiplied.h"

#include <cstring>

#include "imaging/resampling/resample_kernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace mosaiko {

bool has_transparency(const Image& image) {
    if (image.layout != PixelLayout::rgba8) return false;
    const std::uint8_t* p = image.samples.data();
    const std::size_t pixels = std::size_t(image.width) * image.height;
    // Ands of the alphas, in runs, so that an opaque picture costs one pass with few branches.
    constexpr std::size_t run = 4096;
    for (std::size_t start = 0; start < pixels; start += run) {
        std::uint8_t all = 255;
        const std::size_t end = std::min(pixels, start + run);
        for (std::size_t i = start; i < end; ++i) all &= p[i * 4 + 3];
        if (all != 255) return true;
    }
    return false;
}

#if defined(__x86_64__)
namespace resample_detail {

namespace {

// Two pixels' 16-bit samples times their own alpha, the alpha itself times 1.
inline __m128i premultiplied(__m128i words) {
    __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    alphas = _mm_or_si128(_mm_and_si128(alphas, colour_lanes), _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0));
    return _mm_mullo_epi16(words, alphas);
}

inline __m128 widen_low(__m128i words) { return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128())); }
inline __m128 widen_high(__m128i words) { return _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, _mm_setzero_si128())); }

inline __m128 add_product(__m128 sums, __m128 weight, __m128 samples) {
    return _mm_add_ps(sums, _mm_mul_ps(weight, samples));
}

}  // namespace

void vertical_row_premultiplied_sse2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                std::size_t length, float* out) {
    std::size_t j = 0;
    // Four pixels at a time: four vectors of sums stay in registers over all the rows.
    for (; j + 16 <= length; j += 16) {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        for (std::uint32_t k = 0; k < count; ++k) {
            const __m128 w = _mm_set1_ps(weights[k]);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + j));
            const __m128i low = premultiplied(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
            const __m128i high = premultiplied(_mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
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
        for (std::uint32_t k = 0; k < count; ++k) sum += weights[k] * premultiplied_sample(rows[k], j);
        out[j] = sum;
    }
}

void horizontal_row_premultiplied(const float* line, const PassWeights& pass, std::uint32_t width, std::uint8_t* out) {
    for (std::uint32_t o = 0; o < width; ++o) {
        const float* source = line + std::size_t(pass.first[o]) * 4;
        const float* w = pass.weights.data() + pass.offset[o];
        __m128 sums = _mm_setzero_ps();
        for (std::uint32_t k = 0; k < pass.count[o]; ++k)
            sums = _mm_add_ps(sums, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(source + std::size_t(k) * 4)));
        float lanes[4];
        _mm_storeu_ps(lanes, sums);
        unpremultiply_pixel(lanes, out + std::size_t(o) * 4);
    }
}

}  // namespace resample_detail
#endif  // __x86_64__

}  // namespace mosaiko
