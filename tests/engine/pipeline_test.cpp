// A thumbnail is exactly what the plain pipeline gives: full decode, the fit, the Catmull-Rom
// resampler as written, libwebp with our configuration.
#include <gtest/gtest.h>
#include <spng.h>
#include <webp/encode.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "imaging/fit.h"
#include "imaging/resample.h"
#include "support/fixtures.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

Image decode_png_plainly(const std::string& path, bool alpha) {
    // spng keeps only a pointer to its input, so bytes has to outlive the decoding; declared
    // before ctx, it is also destroyed after it.
    const std::string bytes = read_file(path);
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr header{};
    spng_get_ihdr(ctx.get(), &header);
    Image image;
    // The header is read first because its width and height set the buffer size; spng refuses a
    // buffer too small for the format asked for.
    image.allocate(header.width, header.height, alpha ? PixelLayout::rgba8 : PixelLayout::rgb8);
    EXPECT_EQ(spng_decode_image(ctx.get(), image.samples.data(), image.byte_size(), alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8, 0), 0);
    return image;
}

std::string encode_plainly(const Image& image, float quality) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 0;
    config.alpha_compression = 1;
    config.quality = quality;
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Set before the import, which picks its storage by this flag: ARGB here, YUV with the default
    // of 0. The other choice could change the encoded bytes.
    picture.use_argb = 1;
    picture.width = int(image.width);
    picture.height = int(image.height);
    if (image.layout == PixelLayout::rgb8)
        WebPPictureImportRGB(&picture, image.samples.data(), int(3 * image.width));
    else
        WebPPictureImportRGBA(&picture, image.samples.data(), int(4 * image.width));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    EXPECT_TRUE(WebPEncode(&config, &picture));
    // Copied out before the buffer is freed. WebPPictureFree does not release the memory writer's
    // buffer, so it needs its own WebPFree.
    std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
    WebPFree(writer.mem);
    WebPPictureFree(&picture);
    return bytes;
}

struct PipelineCase {
    std::uint32_t width, height;
    int channels;
    std::uint32_t size;
    float quality;
};

}  // namespace

TEST(Pipeline, ThumbnailsOfPngsAreByteIdenticalToThePlainPipeline) {
    // The cases shrink (640x480 at 500), enlarge (120x80 at 500) and keep the size (500x300 at
    // 500). 9x400 at 50 shrinks eightfold, leaving a width of little more than one pixel.
    const PipelineCase cases[] = {
        {640, 480, 3, 500, 65.0f}, {640, 480, 4, 500, 65.0f}, {120, 80, 3, 500, 65.0f},
        {333, 517, 4, 100, 90.5f}, {500, 300, 3, 500, 65.0f}, {9, 400, 4, 50, 1.0f},
    };
    for (const auto& c : cases) {
        TempDir root;
        std::filesystem::create_directory(root / "src");
        std::filesystem::create_directory(root / "dst");
        const std::string source = root / "src/picture.png";
        write_png(source, pattern(c.width, c.height, c.channels, c.width));
        // The qualities 65, 90.5 and 1 are exact both in binary and in the six decimals
        // std::to_string writes, so no rounding separates the program's setting from the plain
        // encoder's.
        const CliRun run = run_cli({"--thumbnail-size", std::to_string(c.size), "--quality", std::to_string(c.quality),
                                    root / "src", root / "dst"});
        ASSERT_EQ(run.exit_status, 0) << run.err;

        const Image decoded = decode_png_plainly(source, c.channels == 4);
        const Size fitted = fit_into_square(c.width, c.height, c.size);
        Image resized;
        // When the fit leaves the size alone, the decoded samples are encoded as they are, without
        // a pass through the resampler.
        const Image* thumbnail = &decoded;
        if (!(fitted == Size{c.width, c.height})) {
            resample_plain(decoded, fitted.width, fitted.height, resized);
            thumbnail = &resized;
        }
        EXPECT_EQ(read_file(root / "dst/prev/picture.webp"), encode_plainly(*thumbnail, c.quality))
            << c.width << "x" << c.height << "x" << c.channels << " at " << c.size;
    }
}
