// What a RAW file's thumbnail costs beside a JPEG's: one thumbnail (bound 500, quality 65) made
// by make_renditions, from reading the file to the encoded WebP, on the calling thread.
// Needs the two files: MOSAIKO_BENCH_RAW=/path/photo.dng MOSAIKO_BENCH_RAW_JPEG=/path/preview.jpg
// mosaiko_bench --benchmark_filter=Thumbnail (bench/raw_preview_cost makes them: a 24-megapixel
// DNG whose preview is that very JPEG).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "imaging/thumbnail.h"

namespace {

using namespace mosaiko;

void make_thumbnail(benchmark::State& state, const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr) {
        state.SkipWithError((std::string(variable) + " is not set").c_str());
        return;
    }
    const RenditionRequest request{500, 65.0f};
    for (auto _ : state) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat status {};
        ::fstat(fd, &status);
        const MadePicture made = make_renditions(fd, std::uint64_t(status.st_size), path, {&request, 1});
        benchmark::DoNotOptimize(made.renditions.front().size);
        ::close(fd);
    }
}

void BM_ThumbnailOfJpeg(benchmark::State& state) { make_thumbnail(state, "MOSAIKO_BENCH_RAW_JPEG"); }
BENCHMARK(BM_ThumbnailOfJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailOfRawWithThatPreview(benchmark::State& state) { make_thumbnail(state, "MOSAIKO_BENCH_RAW"); }
BENCHMARK(BM_ThumbnailOfRawWithThatPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
