// The premultiplied passes on SSE2, which every x86-64 processor has: the vertical one of the SSE2
// kernel (the AVX2 and AVX-512 kernels have their own), the horizontal one of every kernel. The
// vertical pass premultiplies as it reads (a byte times its pixel's alpha fits 16 bits exactly),
// so that no premultiplied copy of the picture is ever held.
#include "imaging/resampling/resample_premultiplied.h"

#include <cstring>

#include "imaging/resampling/resample_kernels.h"
#include "imaging/resampling/resample_sse2_vertical.h"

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

}  // namespace

void vertical_row_premultiplied_sse2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                     std::size_t length, float* out) {
    vertical_row_sse2_with(rows, weights, count, length, out, premultiplied, premultiplied_sample);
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
