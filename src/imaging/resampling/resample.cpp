#include "imaging/resampling/resample.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <atomic>

#include "imaging/resampling/pieces_handed_over.h"
#include "imaging/resampling/resample_kernels.h"
#include "imaging/resampling/resample_premultiplied.h"

namespace mosaiko {

namespace {

using resample_detail::HorizontalRow;
using resample_detail::VerticalRow;

struct KernelPair {
    VerticalRow vertical;
    HorizontalRow horizontal;
    VerticalRow vertical_premultiplied;  // for pictures with transparency
};

#if defined(__x86_64__)
KernelPair kernel_pair(ResampleKernel kernel) {
    if (kernel == ResampleKernel::avx512)
        return {resample_detail::vertical_row_avx512, resample_detail::horizontal_row_avx512,
                resample_detail::vertical_row_premultiplied_avx512};
    if (kernel == ResampleKernel::avx2)
        return {resample_detail::vertical_row_avx2, resample_detail::horizontal_row_avx2,
                resample_detail::vertical_row_premultiplied_avx2};
    return {resample_detail::vertical_row_sse2, resample_detail::horizontal_row_sse2,
            resample_detail::vertical_row_premultiplied_sse2};
}
#endif

// Target rows per piece of work when the rows are shared out: roughly a millisecond of sums each,
// enough to dwarf the cost of handing a piece to another worker.
std::uint32_t rows_per_piece(std::size_t row_length, const PassWeights& vertical, std::uint32_t height) {
    constexpr std::size_t sums_per_piece = std::size_t(1) << 22;
    const std::size_t sums_per_row = std::max<std::size_t>(1, row_length * vertical.weights.size() / height);
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(sums_per_piece / sums_per_row, 1, height));
}

#if defined(__x86_64__)
void resample_on(KernelPair kernel, const Image& in, std::uint32_t width, std::uint32_t height, Image& out) {
    const std::size_t channels = channels_of(in.layout);
    const std::size_t row_length = std::size_t(in.width) * channels;
    const PassWeights vertical = pass_weights(in.height, height);
    const PassWeights horizontal = pass_weights(in.width, width);
    const bool premultiply = has_transparency(in);
    out.allocate(width, height, in.layout);

    // Each target row is finished in one go: its vertical sums, then its horizontal pass. The
    // intermediate therefore never exists whole (a 4000-pixel-wide row is 48 KiB and stays in
    // cache), and rows are independent, so idle workers can take some of them.
    // A piece of rows has its own row buffers: the vertical pass's result for one target row (the
    // only part of the float intermediate that its horizontal pass reads) and the addresses of the
    // source rows it sums. A piece is about a millisecond of sums; the buffers cost microseconds.
    const auto make_rows = [&](const tbb::blocked_range<std::uint32_t>& range) {
        // One float past the row: the three-channel horizontal pass reads it and drops it.
        std::vector<float> line(row_length + 1, 0.0f);
        std::vector<const std::uint8_t*> rows;
        for (std::uint32_t o = range.begin(); o != range.end(); ++o) {
            const std::uint32_t count = vertical.count[o];
            rows.resize(count);
            for (std::uint32_t k = 0; k < count; ++k) rows[k] = in.row(vertical.first[o] + k);
            const float* weights = &vertical.weights[vertical.offset[o]];
            if (premultiply) {
                kernel.vertical_premultiplied(rows.data(), weights, count, row_length, line.data());
                resample_detail::horizontal_row_premultiplied(line.data(), horizontal, width, out.row(o));
            } else {
                kernel.vertical(rows.data(), weights, count, row_length, line.data());
                kernel.horizontal(line.data(), horizontal, width, channels, out.row(o));
            }
        }
    };
    const std::uint32_t grain = rows_per_piece(row_length, vertical, height);
    if (grain >= height) {
        make_rows(tbb::blocked_range<std::uint32_t>(0, height));
        return;
    }
    // Idle workers may take some of the pieces. Whoever hands a worker's memory to this call
    // (gallery/steps/process_entry.cpp) keeps that worker from starting other work while it waits.
    std::atomic<std::uint32_t> rows_made{0};
    rows_made.store(0, std::memory_order_release);
    const resample_detail::PiecesHandedOver<decltype(make_rows)> pieces{&rows_made, &make_rows};
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height, grain), pieces, tbb::simple_partitioner());
    (void)rows_made.load(std::memory_order_acquire);
}
#endif

}  // namespace

const char* kernel_name(ResampleKernel kernel) {
    switch (kernel) {
    case ResampleKernel::sse2: return "sse2";
    case ResampleKernel::avx2: return "avx2";
    case ResampleKernel::avx512: return "avx512";
    }
    return "unknown";
}

std::vector<ResampleKernel> available_resample_kernels() {
#if defined(__x86_64__)
    std::vector<ResampleKernel> kernels{ResampleKernel::sse2};
    if (__builtin_cpu_supports("avx2")) kernels.push_back(ResampleKernel::avx2);
    if (__builtin_cpu_supports("avx512f")) kernels.push_back(ResampleKernel::avx512);
    return kernels;
#else
    return {};
#endif
}

void resample_with([[maybe_unused]] ResampleKernel kernel, const Image& in, std::uint32_t width, std::uint32_t height,
                   Image& out) {
#if defined(__x86_64__)
    resample_on(kernel_pair(kernel), in, width, height, out);
#else
    resample_plain(in, width, height, out);
#endif
}

#if defined(__x86_64__)
namespace {
const KernelPair& fastest_kernels() {
    static const KernelPair fastest = kernel_pair(available_resample_kernels().back());
    return fastest;
}
}  // namespace

void resample_detail::fastest_row_kernels(VerticalRow& vertical, HorizontalRow& horizontal) {
    vertical = fastest_kernels().vertical;
    horizontal = fastest_kernels().horizontal;
}

resample_detail::VerticalRow resample_detail::fastest_premultiplied_vertical_row() {
    return fastest_kernels().vertical_premultiplied;
}
#else
void resample_detail::fastest_row_kernels(VerticalRow& vertical, HorizontalRow& horizontal) {
    vertical = nullptr;
    horizontal = nullptr;
}

resample_detail::VerticalRow resample_detail::fastest_premultiplied_vertical_row() { return nullptr; }
#endif

void resample(const Image& in, std::uint32_t width, std::uint32_t height, Image& out) {
#if defined(__x86_64__)
    resample_on(fastest_kernels(), in, width, height, out);
#else
    resample_plain(in, width, height, out);
#endif
}

}  // namespace mosaiko
