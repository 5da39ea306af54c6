// The baseline kernel: SSE2 is part of every x86-64 processor, so this one needs no flags.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "imaging/resampling/resample_horizontal_simd.h"
#include "imaging/resampling/resample_kernels.h"
#include "imaging/resampling/resample_sse2_vertical.h"

namespace mosaiko::resample_detail {

void vertical_row_sse2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count, std::size_t length,
                       float* out) {
    vertical_row_sse2_with(
        rows, weights, count, length, out, [](__m128i words) { return words; },
        [](const std::uint8_t* row, std::size_t j) { return float(row[j]); });
}

void horizontal_row_sse2(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                         std::uint8_t* out) {
    horizontal_row_any(line, pass, width, channels, out);
}

}  // namespace mosaiko::resample_detail

#endif  // __x86_64__
