#pragma once

// The vectorised kernels behind `resample`. Each gives exactly the bits of resample_plain: every
// target sample starts from 0 and adds weight × source for its source samples in order, with the
// same 32-bit float operations and no fused multiply-add; only independent samples run side by
// side (the vertical pass across the bytes of a row, the horizontal pass across the channels of
// a pixel). The AVX2 and AVX-512 kernels are compiled with their instruction sets
// (imaging/flags.cmake) while the rest of the engine, the SSE2 kernel included, stays on the
// x86-64 baseline; the fastest kernel the processor has is picked at run time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/image.h"
#include "imaging/resampling/resample.h"

namespace mosaiko {

enum class ResampleKernel { sse2, avx2, avx512 };  // AVX-512 meaning AVX-512F

const char* kernel_name(ResampleKernel kernel);  // "sse2", "avx2", "avx512": for tests and benchmarks

// The kernels this processor can run, the fastest last.
std::vector<ResampleKernel> available_resample_kernels();

// `resample` on a chosen kernel, so that every one of them can be checked on one machine. The
// kernel must be one of available_resample_kernels(): another would stop on an illegal instruction.
void resample_with(ResampleKernel kernel, const Image& in, std::uint32_t width, std::uint32_t height, Image& out);

namespace resample_detail {

// out[j] = Σ_k weights[k] × rows[k][j] for j < length, summed from 0 in the order of k.
using VerticalRow = void (*)(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                             std::size_t length, float* out);

// One row of the intermediate (`channels` floats a pixel, readable one float past its end) to
// `width` 8-bit pixels of `channels` channels, clamped and rounded half away from zero.
using HorizontalRow = void (*)(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                               std::uint8_t* out);

// A VerticalRow and a HorizontalRow per kernel, each in its own source (resample_<kernel>.cpp).
void vertical_row_sse2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count, std::size_t length,
                       float* out);
void horizontal_row_sse2(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                         std::uint8_t* out);
void vertical_row_avx2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count, std::size_t length,
                       float* out);
void horizontal_row_avx2(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                         std::uint8_t* out);
void vertical_row_avx512(const std::uint8_t* const* rows, const float* weights, std::uint32_t count, std::size_t length,
                         float* out);
void horizontal_row_avx512(const float* line, const PassWeights& pass, std::uint32_t width, std::size_t channels,
                           std::uint8_t* out);

// The premultiplied passes (resample_premultiplied.h) for pictures with transparency: a vertical
// pass per kernel, a VerticalRow over RGBA rows that sums colour × alpha and alpha; one horizontal
// pass for all, which sums four floats a pixel and divides the colour by the alpha.
void vertical_row_premultiplied_sse2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                     std::size_t length, float* out);
void vertical_row_premultiplied_avx2(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                     std::size_t length, float* out);
void vertical_row_premultiplied_avx512(const std::uint8_t* const* rows, const float* weights, std::uint32_t count,
                                       std::size_t length, float* out);
void horizontal_row_premultiplied(const float* line, const PassWeights& pass, std::uint32_t width, std::uint8_t* out);

// The kernels `resample` uses on this processor; only where available_resample_kernels() is not
// empty.
void fastest_row_kernels(VerticalRow& vertical, HorizontalRow& horizontal);
// The premultiplied vertical pass `resample` uses on this processor, likewise.
VerticalRow fastest_premultiplied_vertical_row();

}  // namespace resample_detail

}  // namespace mosaiko
