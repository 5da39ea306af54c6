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

// `Vector` supplies: type `V`, `lanes`, `zero()`, `broadcast(float)`, `store(float*, V)`,
// `widen(const std::uint8_t*)` (lanes bytes to lanes floats; `lanes` is a whole number of pixels),
// `scalar(const std::uint8_t* row, std::size_t j)` (byte j as the float that widen gives for it)
// and `add_product(sums, weight, samples)` (sums + weight × samples, never fused).
template <typename Vector>
inline void vertical_row_blocks(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                std::size_t length, float* out) {
    constexpr std::size_t lanes = Vector::lanes;
    // A block of sums stays in registers while every source row adds its term: no sum is
    // stored and loaded again between terms, and eight independent chains of adds keep the
    // adders busy. Every sum still takes its terms in the order of the source rows, from 0.
    constexpr std::size_t block = 8 * lanes;
    constexpr std::size_t prefetch_distance = 512;
    std::size_t j = 0;
    for (; j + block <= length; j += block) {
        typename Vector::V sums[8];
#pragma GCC unroll 8
        for (std::size_t part = 0; part < 8; ++part) sums[part] = Vector::zero();
        for (std::uint32_t k = 0; k < count; ++k) {
            const auto w = Vector::broadcast(weights[k]);
            const std::uint8_t* row = rows[k] + j;
            // Fetches this row's bytes for a later block: with 32 rows read side by side the
            // processor's own prefetcher cannot follow them all.
            for (std::size_t line = 0; line < block; line += 64)
                _mm_prefetch(reinterpret_cast<const char*>(row + prefetch_distance + line), _MM_HINT_T0);
#pragma GCC unroll 8
            for (std::size_t part = 0; part < 8; ++part)
                sums[part] = Vector::add_product(sums[part], w, Vector::widen(row + part * lanes));
        }
#pragma GCC unroll 8
        for (std::size_t part = 0; part < 8; ++part) Vector::store(out + j + part * lanes, sums[part]);
    }
    for (; j + lanes <= length; j += lanes) {
        auto sums = Vector::zero();
        for (std::uint32_t k = 0; k < count; ++k)
            sums = Vector::add_product(sums, Vector::broadcast(weights[k]), Vector::widen(rows[k] + j));
        Vector::store(out + j, sums);
    }
    for (; j < length; ++j) {
        float sum = 0.0f;
        for (std::uint32_t k = 0; k < count; ++k) sum += weights[k] * Vector::scalar(rows[k], j);
        out[j] = sum;
    }
}

}  // namespace
}  // namespace mosaiko::resample_detail
