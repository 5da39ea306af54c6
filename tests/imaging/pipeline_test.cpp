// A thumbnail is exactly what the plain pipeline gives: full decode, the fit, the Catmull-Rom
// resampler as written, and our WebP encoder. The command line takes other paths to the same
// picture (decoding while resampling, the vectorised resamplers, the worker pool); this catches
// any of them drifting from the plain one by a single byte.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <filesystem>
#include <string>

#include "imaging/decode.h"
#include "imaging/encode.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample.h"
#include "support/fixtures.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

struct PipelineCase {
    std::uint32_t width, height;
    int channels;
    std::uint32_t size;
    float quality;
};

}  // namespace

TEST(Pipeline, ThumbnailsOfPngsAreByteIdenticalToThePlainPipeline) {
    const PipelineCase cases[] = {
        {640, 480, 3, 500, 65.0f}, {640, 480, 4, 500, 65.0f}, {120, 80, 3, 500, 65.0f},
        {333, 517, 4, 100, 90.5f}, {500, 300, 3, 500, 65.0f}, {9, 400, 4, 50, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels) +
                     " at " + std::to_string(c.size));
        TempDir root;
        std::filesystem::create_directory(root / "src");
        std::filesystem::create_directory(root / "dst");
        const std::string source = root / "src/picture.png";
        const Pixels written = pattern(c.width, c.height, c.channels, c.width);
        write_png(source, written);
        const CliRun run = run_cli({"--thumbnail-size", std::to_string(c.size), "--quality", std::to_string(c.quality),
                                    root / "src", root / "dst"});
        ASSERT_EQ(run.exit_status, 0) << run.err;

        Image decoded;
        SampleBuffer file;
        ASSERT_NO_THROW(decode_picture(source, "picture.png", decoded, file));
        // The samples the PNG was written from: the plain pipeline starts from the right picture.
        ASSERT_EQ(decoded.layout, c.channels == 4 ? PixelLayout::rgba8 : PixelLayout::rgb8);
        ASSERT_EQ(std::vector<std::uint8_t>(decoded.samples.data(), decoded.samples.data() + decoded.byte_size()),
                  written.samples);

        const Size fitted = fit_into_square(c.width, c.height, c.size);
        Image resized;
        const Image* thumbnail = &decoded;
        if (!(fitted == Size{c.width, c.height})) {
            resample_plain(decoded, fitted.width, fitted.height, resized);
            thumbnail = &resized;
        }
        const EncodedPicture expected = encode_webp(*thumbnail, c.quality);
        const std::string made = read_file(root / "dst/prev/picture.webp");
        EXPECT_EQ(made, std::string(reinterpret_cast<const char*>(expected.bytes.get()), expected.size));

        // Read by libwebp itself rather than through our encoder: a lossy WebP of the fitted size,
        // with alpha exactly when the source has it.
        WebPBitstreamFeatures features{};
        ASSERT_EQ(WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(made.data()), made.size(), &features),
                  VP8_STATUS_OK);
        EXPECT_EQ(features.width, int(fitted.width));
        EXPECT_EQ(features.height, int(fitted.height));
        EXPECT_EQ(features.format, 1) << "1: lossy";
        EXPECT_EQ(bool(features.has_alpha), c.channels == 4);
    }
}
