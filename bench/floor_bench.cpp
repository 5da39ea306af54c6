// One photo's thumbnail against the floor that exact thumbnails allow, both in this process on the
// calling thread, so that neither pays for start-ups or for writing files:
// - BM_FloorOfPhoto: libjpeg-turbo's full decode of the file's bytes (to RGB, the library's
//   defaults: accurate DCT, smooth upsampling, as djpeg and Mosaiko decode), then libwebp's encode of
//   a picture of the thumbnail's size with Mosaiko's settings (quality 65, the default method),
//   through libwebp's simple API as cwebp encodes. Straight calls of the two libraries: nothing of
//   Mosaiko's but the thumbnail-sized picture, made once beforehand.
// - BM_ThumbnailOfPhoto: make_renditions from the open file to the encoded WebP (read, decode,
//   fit, encode), as a worker makes each entry's thumbnail.
// Needs a JPEG: MOSAIKO_BENCH_PHOTO=/path/photo.jpg mosaiko_bench --benchmark_filter=OfPhoto
// (bench/decoder_floor runs it over its photos and prints the ratio of the processor times).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <webp/encode.h>

#include "imaging/image.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample.h"
#include "imaging/thumbnail.h"

namespace {

using namespace mosaiko;

const char* photo_path() { return std::getenv("MOSAIKO_BENCH_PHOTO"); }

std::vector<unsigned char> read_whole(const char* path) {
    std::vector<unsigned char> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        unsigned char buffer[1 << 16];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

// Decodes every row of the JPEG in `bytes` into `rows_out` (the whole picture, RGB); answers its
// size. libjpeg's default error handler ends the program on a damaged file, which a benchmark of
// good photos can afford.
Size decode_full(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& rows_out) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * 3;
    rows_out.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION wanted = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = rows_out.data() + (cinfo.output_scanline + i) * stride;
        jpeg_read_scanlines(&cinfo, rows, wanted);
    }
    const Size size{cinfo.output_width, cinfo.output_height};
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return size;
}

void BM_FloorOfPhoto(benchmark::State& state) {
    if (photo_path() == nullptr) {
        state.SkipWithError("set MOSAIKO_BENCH_PHOTO to the path of a JPEG");
        return;
    }
    const std::vector<unsigned char> file = read_whole(photo_path());
    std::vector<unsigned char> decoded;
    const Size size = decode_full(file, decoded);
    // The picture to encode: the photo at its thumbnail's size.
    Image whole;
    whole.allocate(size.width, size.height, PixelLayout::rgb8);
    std::copy(decoded.begin(), decoded.end(), whole.samples.data());
    const Size target = fit_into_square(size.width, size.height, 500);
    Image thumbnail;
    resample(whole, target.width, target.height, thumbnail);

    for (auto _ : state) {
        decode_full(file, decoded);
        std::uint8_t* webp = nullptr;
        const std::size_t bytes = WebPEncodeRGB(thumbnail.samples.data(), int(target.width), int(target.height),
                                                int(target.width * 3), 65.0f, &webp);
        benchmark::DoNotOptimize(bytes);
        WebPFree(webp);
    }
}
BENCHMARK(BM_FloorOfPhoto)->Unit(benchmark::kMillisecond);

void BM_ThumbnailOfPhoto(benchmark::State& state) {
    if (photo_path() == nullptr) {
        state.SkipWithError("set MOSAIKO_BENCH_PHOTO to the path of a JPEG");
        return;
    }
    const RenditionRequest request{500, 65.0f};
    for (auto _ : state) {
        const int fd = ::open(photo_path(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        ::fstat(fd, &status);
        const MadePicture made = make_renditions(fd, std::uint64_t(status.st_size), photo_path(), {&request, 1});
        benchmark::DoNotOptimize(made.renditions.front().size);
        ::close(fd);
    }
}
BENCHMARK(BM_ThumbnailOfPhoto)->Unit(benchmark::kMillisecond);

}  // namespace
