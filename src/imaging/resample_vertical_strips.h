#pragma once

// The vertical pass for the wide kernels, written once over a vector type. Included by each
// kernel's own source so that it is compiled with that kernel's instruction set; the anonymous
// namespace keeps the copies apart.

#include <xmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace mosaiko::resample_detail {
namespace {

// `Vector` supplies: type `V`, `lanes`, `zero()`, `broadcast(float)`, `load(const float*)`,
// `store(float*, V)`, `widen(const std::uint8_t*)` (lanes bytes to lanes floats) and
// `add_product(sums, weight, samples)` (sums + weight × samples, never fused).
template <typename Vector>
inline void vertical_row_strips(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                std::size_t length, float* out) {
    constexpr std::size_t lanes = Vector::lanes;
    constexpr std::size_t unrolled = 4 * lanes;
    // The row is summed strip by strip, source row after source row: each strip of sums stays in
    // the first-level cache while every source row is read front to back, which the processor's
    // prefetcher follows (reading the rows across, 32 at once, it could not). Every sum still
    // takes its terms in the order of the source rows, starting from 0.
    constexpr std::size_t strip = 2048;
    for (std::size_t start = 0; start < length; start += strip) {
        const std::size_t n = std::min(strip, length - start);
        float* sums = out + start;
        for (std::uint32_t k = 0; k < count; ++k) {
            const auto w = Vector::broadcast(weights[k]);
            const std::uint8_t* row = rows[k] + start;
            // The next source row's strip is fetched while this one is summed: a fresh row is
            // a new stream that the prefetcher would only pick up after a few misses.
            const std::uint8_t* next_row = rows[k + 1 < count ? k + 1 : k] + start;
            std::size_t j = 0;
            if (k == 0) {
                for (; j + lanes <= n; j += lanes)
                    Vector::store(sums + j, Vector::add_product(Vector::zero(), w, Vector::widen(row + j)));
                for (; j < n; ++j) sums[j] = 0.0f + weights[k] * float(row[j]);
                continue;
            }
            for (; j + unrolled <= n; j += unrolled) {
                if (j % 64 == 0) _mm_prefetch(reinterpret_cast<const char*>(next_row + j), _MM_HINT_T0);
#pragma GCC unroll 4
                for (std::size_t part = 0; part < unrolled; part += lanes)
                    Vector::store(sums + j + part, Vector::add_product(Vector::load(sums + j + part), w,
                                                                       Vector::widen(row + j + part)));
            }
            for (; j + lanes <= n; j += lanes)
                Vector::store(sums + j, Vector::add_product(Vector::load(sums + j), w, Vector::widen(row + j)));
            for (; j < n; ++j) sums[j] += weights[k] * float(row[j]);
        }
    }
}

}  // namespace
}  // namespace mosaiko::resample_detail
