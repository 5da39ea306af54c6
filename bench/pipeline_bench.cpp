// Where the time of one photo goes, step by step, on one thread: decode, resample, encode, copy.
// Needs a photo: MOSAIKO_BENCH_PHOTO=/path/to/photo.jpg mosaiko_bench --benchmark_filter=Step
// (bench/compare_peers makes twelve-megapixel ones).
#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/copy_file.h"
#include "files/site_folders.h"
#include "files/source_files.h"
#include "imaging/decode.h"
#include "imaging/encode.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample.h"

namespace {

using namespace mosaiko;

const char* photo_path() { return std::getenv("MOSAIKO_BENCH_PHOTO"); }

std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The decoded photo and its thumbnail, made once.
struct Photo {
    SampleBuffer file;
    Image decoded;
    Image resized;
    Size target{0, 0};
};

Photo* photo() {
    static Photo* loaded = []() -> Photo* {
        if (photo_path() == nullptr) return nullptr;
        auto* p = new Photo;
        decode_picture(photo_path(), file_name_of(photo_path()), p->decoded, p->file);
        p->target = fit_into_square(p->decoded.width, p->decoded.height, 500);
        resample(p->decoded, p->target.width, p->target.height, p->resized);
        return p;
    }();
    return loaded;
}

#define NEEDS_PHOTO(state)                                                       \
    if (photo() == nullptr) {                                                    \
        (state).SkipWithError("set MOSAIKO_BENCH_PHOTO to the path of a photo"); \
        return;                                                                  \
    }

// Decoding into the buffers of the previous photo, as a worker does.
void BM_StepDecode(benchmark::State& state) {
    NEEDS_PHOTO(state);
    Image out;
    SampleBuffer file;
    for (auto _ : state) decode_picture(photo_path(), file_name_of(photo_path()), out, file);
}
BENCHMARK(BM_StepDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoding into fresh buffers: what every photo would cost without reuse (first touch of pages).
void BM_StepDecodeFreshBuffers(benchmark::State& state) {
    NEEDS_PHOTO(state);
    for (auto _ : state) {
        Image out;
        SampleBuffer file;
        decode_picture(photo_path(), file_name_of(photo_path()), out, file);
    }
}
BENCHMARK(BM_StepDecodeFreshBuffers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepResample(benchmark::State& state) {
    NEEDS_PHOTO(state);
    tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    Image out;
    for (auto _ : state) resample(photo()->decoded, photo()->target.width, photo()->target.height, out);
}
BENCHMARK(BM_StepResample)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepEncode(benchmark::State& state) {
    NEEDS_PHOTO(state);
    for (auto _ : state) benchmark::DoNotOptimize(encode_webp(photo()->resized, 65.0f).size);
}
BENCHMARK(BM_StepEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepCopy(benchmark::State& state) {
    NEEDS_PHOTO(state);
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string name = "mosaiko-bench-copy-" + std::to_string(::getpid());
    const std::string target = folder + "/" + name;
    OpenedSite site = open_site(folder, false);
    if (!site.site) {
        state.SkipWithError(site.stop_reason.c_str());
        return;
    }
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = site.site->place(name, false, unreachable);
    const SourceFiles no_originals(-1);  // nothing is recorded, so nothing is refused
    // The step copies the bytes it has already read and decoded.
    struct stat status {};
    ::stat(photo_path(), &status);
    const std::string_view bytes(reinterpret_cast<const char*>(photo()->file.data()), photo()->file.size());
    for (auto _ : state)
        if (const MaybeFailure failed = copy_file(bytes, status, photo_path(), *at, no_originals))
            state.SkipWithError(failed->text().c_str());
    std::remove(target.c_str());
}
BENCHMARK(BM_StepCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
