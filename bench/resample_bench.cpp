// The resampler on a twelve-megapixel photo fitted into 500 × 500: the plain reference against
// the vectorised kernels. Run: mosaiko_bench --benchmark_filter=Resample
#include <benchmark/benchmark.h>

#include <oneapi/tbb/global_control.h>

#include <random>

#include "imaging/resampling/resample.h"
#include "imaging/resampling/resample_kernels.h"
#include "imaging/resampling/resample_stream.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace mosaiko;

const Image& photo() {
    static const Image picture = [] {
        Image image;
        image.allocate(4000, 3000, PixelLayout::rgb8);
        // Smooth content with some noise, like a photo: the speed does not depend on it, but a
        // real picture keeps the benchmark honest about nothing being special-cased.
        std::mt19937 generator(7);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            std::uint8_t* row = image.row(y);
            for (std::uint32_t x = 0; x < image.width * 3; ++x)
                row[x] = static_cast<std::uint8_t>((x / 3 + y) / 28 + (generator() >> 29));
        }
        return image;
    }();
    return picture;
}

void BM_ResamplePlain(benchmark::State& state) {
    Image out;
    for (auto _ : state) {
        resample_plain(photo(), 500, 375, out);
        benchmark::DoNotOptimize(out.samples.data());
    }
}
BENCHMARK(BM_ResamplePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the kernel (0 for SSE2, 1 for AVX2, 2 for AVX-512) and how many threads may share the rows (1 as
// when every worker is busy with a photo of its own).
void BM_ResampleKernel(benchmark::State& state) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(1)));
    const auto kernels = available_resample_kernels();
    const auto index = static_cast<std::size_t>(state.range(0));
    if (index >= kernels.size()) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    state.SetLabel(kernel_name(kernels[index]));
    Image out;
    for (auto _ : state) {
        resample_with(kernels[index], photo(), 500, 375, out);
        benchmark::DoNotOptimize(out.samples.data());
    }
}
BENCHMARK(BM_ResampleKernel)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The path a JPEG photo takes: rows arrive from the top in batches, as the decoder writes them,
// into the streaming resampler's ring. The copy of each row stands in for the decoder.
void BM_ResampleStream(benchmark::State& state) {
    if (!RowStreamResampler::available()) {
        state.SkipWithError("this processor lacks the streaming kernels");
        return;
    }
    const Image& source = photo();
    RowStreamResampler resampler;
    Image out;
    const std::size_t row_bytes = std::size_t(source.width) * 3;
    for (auto _ : state) {
        resampler.start(source.width, source.height, 500, 375, out);
        for (std::uint32_t y = 0; y < source.height;) {
            const std::uint32_t end = std::min(source.height, y + resampler.rows_ahead());
            for (; y < end; ++y) std::memcpy(resampler.source_row(y), source.row(y), row_bytes);
            resampler.rows_written(end);
        }
        benchmark::DoNotOptimize(out.samples.data());
    }
}
BENCHMARK(BM_ResampleStream)->Unit(benchmark::kMillisecond)->UseRealTime();
