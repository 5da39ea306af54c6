// Camera RAW files through LibRaw: DNGs written here with tifffile (fuzz/dng_files.py), a Bayer
// mosaic with or without an embedded preview. A development must be LibRaw's own, as its
// dcraw_emu makes it; a preview must be the preview, turned by the RAW file's orientation alone;
// damaged files fail with a reason on their entry's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/format_reader_bytes.h"
#include "imaging/decode.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

using test::TempDir;

// Writes a DNG of a width × height mosaic; `options` as dng_files.py takes them.
testing::AssertionResult write_dng(const std::string& path, int width, int height,
                                   const std::vector<std::string>& options = {}) {
    std::vector<std::string> command = {MOSAIKO_DEBIAN_PYTHON, MOSAIKO_DNG_FILES, path, std::to_string(width), std::to_string(height)};
    command.insert(command.end(), options.begin(), options.end());
    return test::run_tool(command);
}

// A binary PPM (P6, maxval 255), as dcraw_emu and ImageMagick write them.
test::Pixels read_ppm(const std::string& path) {
    const std::string file = test::read_file(path);
    test::Pixels pixels;
    std::size_t at = 0;
    const auto number = [&] {
        while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        std::size_t end = at;
        while (end < file.size() && std::isdigit(static_cast<unsigned char>(file[end]))) ++end;
        const unsigned value = unsigned(std::stoul(file.substr(at, end - at)));
        at = end;
        return value;
    };
    if (file.compare(0, 2, "P6") != 0) return pixels;
    at = 2;
    pixels.width = number();
    pixels.height = number();
    if (number() != 255) return {};
    ++at;  // the one whitespace before the samples
    pixels.samples.assign(file.begin() + std::ptrdiff_t(at), file.end());
    return pixels;
}

// Every sample of `image` (8-bit RGB) within `tolerance` of `expected`'s.
void expect_near(const Image& image, const test::Pixels& expected, int tolerance) {
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    ASSERT_EQ(image.layout, PixelLayout::rgb8);
    ASSERT_EQ(expected.samples.size(), image.byte_size());
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < image.byte_size(); ++i) {
        const int difference = std::abs(int(image.samples.data()[i]) - int(expected.samples[i]));
        if (difference > worst) worst = difference, worst_at = i;
    }
    EXPECT_LE(worst, tolerance) << "at pixel " << worst_at / 3 % image.width << "," << worst_at / 3 / image.width;
}

// What LibRaw's dcraw_emu develops `path` to (camera white balance, sRGB, 8 bits), with `options`.
test::Pixels dcraw_emu(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> command = {"dcraw_emu", "-w", "-o", "1"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(path);
    EXPECT_TRUE(test::run_tool(command));
    return read_ppm(path + ".ppm");
}

struct DevelopmentCase {
    const char* name;
    int orientation;
    std::uint32_t bound;  // 0: decoded without a bound, as decode_bytes does
    std::vector<std::string> dcraw_options;
};

// A mosaic without a preview is developed: at full size without a bound or when half size would
// be smaller than the bound, at half size otherwise; turned by LibRaw as the file says.
TEST(RawReader, DevelopsAsLibRawsOwnToolDoes) {
    const DevelopmentCase cases[] = {
        {"full size, no bound", 1, 0, {}},
        {"full size, half would be smaller than the bound", 1, 100, {}},
        {"half size, still at least the bound", 1, 64, {"-h"}},
        {"turned a quarter clockwise, half size", 6, 40, {"-h"}},
        {"upside down, full size", 3, 0, {}},
    };
    for (const DevelopmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "mosaic.dng";
        ASSERT_TRUE(write_dng(path, 128, 96, {"--orientation", std::to_string(c.orientation)}));
        const test::Pixels expected = dcraw_emu(path, c.dcraw_options);
        if (c.bound == 0) {
            Image image;
            decode_bytes(test::bytes_of(test::read_file(path)), "mosaic.dng", image);
            expect_near(image, expected, 1);
        } else {
            Scratch scratch;
            expect_near(test::decode_file_fitted(path, c.bound, scratch), expected, 1);
        }
    }
}

// The preview: a JPEG (with its ICC profile, and an EXIF orientation of its own that must not
// turn it a second time) or a bitmap, as LibRaw's simple_dcraw extracts it. It serves when its
// long edge reaches the bound; below that, the mosaic is developed.
TEST(RawReader, TakesThePreviewWhenItIsLargeEnough) {
    TempDir dir;
    const std::vector<std::uint8_t> profile(300, 7);  // passed on as it is: the colour step reads it
    test::write_jpeg(dir / "plain.jpg", test::pattern(64, 48, 3), 90, profile);
    // The preview's own EXIF says "turn a quarter clockwise" too, as some cameras write it.
    ASSERT_TRUE(test::convert({dir / "plain.jpg", "-orient", "RightTop", dir / "preview.jpg"}));
    ASSERT_TRUE(test::convert({dir / "preview.jpg", dir / "preview.ppm"}));
    ASSERT_TRUE(write_dng(dir / "jpeg.dng", 128, 96, {"--jpeg-preview", dir / "preview.jpg", "--orientation", "6"}));
    ASSERT_TRUE(write_dng(dir / "bitmap.dng", 128, 96, {"--rgb-preview", "64x48"}));
    ASSERT_TRUE(test::run_tool({"simple_dcraw", "-e", dir / "bitmap.dng"}));

    {
        SCOPED_TRACE("JPEG preview, turned once by the RAW file's orientation");
        Scratch scratch;
        const Image& image = test::decode_file_fitted(dir / "jpeg.dng", 64, scratch);
        ASSERT_EQ(image.width, 48u);
        ASSERT_EQ(image.height, 64u);
        EXPECT_EQ(scratch.decoded.icc_profile, profile);
        // Turned a quarter clockwise: the preview's bottom-left pixel is now the top-left one.
        const test::Pixels preview = read_ppm(dir / "preview.ppm");
        ASSERT_EQ(preview.width, 64u);
        for (const auto& [x, y, px, py] : {std::array<std::uint32_t, 4>{0, 0, 0, 47}, {47, 0, 0, 0}, {47, 63, 63, 0},
                                           {10, 20, 20, 37}}) {
            const std::uint8_t* expected = preview.samples.data() + (std::size_t(py) * 64 + px) * 3;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(image.row(y)[x * 3 + ch], expected[ch], 2) << x << "," << y << " channel " << ch;
        }
    }
    {
        SCOPED_TRACE("JPEG preview of an upright RAW file, fitted while it is decoded");
        ASSERT_TRUE(write_dng(dir / "upright.dng", 128, 96, {"--jpeg-preview", dir / "plain.jpg"}));
        ASSERT_TRUE(test::convert({dir / "plain.jpg", "-resize", "32x24", dir / "small.ppm"}));
        Scratch scratch;
        const Image& image = test::decode_file_fitted(dir / "upright.dng", 32, scratch);
        EXPECT_EQ(&image, &scratch.resized);
        EXPECT_EQ(scratch.decoded.icc_profile, profile);
        // Another resampler than ImageMagick's: near it, not equal.
        expect_near(image, read_ppm(dir / "small.ppm"), 24);
    }
    {
        SCOPED_TRACE("bitmap preview");
        Scratch scratch;
        expect_near(test::decode_file_fitted(dir / "bitmap.dng", 48, scratch), read_ppm(dir / "bitmap.dng.thumb.ppm"), 0);
        EXPECT_TRUE(scratch.decoded.icc_profile.empty());
    }
    {
        SCOPED_TRACE("preview smaller than the bound: developed, at full size");
        Scratch scratch;
        expect_near(test::decode_file_fitted(dir / "bitmap.dng", 65, scratch), dcraw_emu(dir / "bitmap.dng", {}), 1);
    }
}

// A photographer's folder: RAW files beside JPEGs (one of the same stem) make a complete gallery;
// damaged RAW files fail on their own lines with a reason, the rest of the gallery made.
TEST(RawFilesThroughTheCli, AGalleryOfRawAndJpegAndTheDamaged) {
    TempDir root;
    const std::string source = root / "source", destination = root / "gallery";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(destination);
    test::write_jpeg(root / "preview.jpg", test::pattern(120, 80, 3));
    ASSERT_TRUE(write_dng(source + "/IMG_0001.DNG", 240, 160, {"--jpeg-preview", root / "preview.jpg"}));
    test::write_jpeg(source + "/IMG_0001.JPG", test::pattern(120, 80, 3));
    ASSERT_TRUE(write_dng(source + "/IMG_0002.DNG", 240, 160, {"--orientation", "8"}));

    const test::CliRun good = test::run_cli({"--no-progress", "--thumbnail-size", "100", source, destination});
    EXPECT_EQ(good.exit_status, 0) << good.err;
    EXPECT_EQ(good.err, "");
    EXPECT_EQ(test::webp_size(destination + "/prev/IMG_0001.webp"), (test::WebPSize{100, 67}));
    EXPECT_EQ(test::webp_size(destination + "/prev/IMG_0002.webp"), (test::WebPSize{67, 100}));
    for (const char* name : {"IMG_0001.DNG", "IMG_0001.JPG", "IMG_0002.DNG"})
        EXPECT_EQ(test::read_file(destination + "/img/" + name), test::read_file(source + "/" + name)) << name;

    const std::string whole = test::read_file(source + "/IMG_0002.DNG");
    test::write_file(source + "/cut.dng", whole.substr(0, whole.size() * 2 / 3));
    test::write_file(source + "/noise.nef", std::string(5000, '\x5A'));
    test::write_file(source + "/photo.cr2", test::read_file(source + "/IMG_0001.JPG"));
    const test::CliRun bad = test::run_cli({"--no-progress", "--thumbnail-size", "100", source, destination});
    EXPECT_EQ(bad.exit_status, 1) << bad.err;
    EXPECT_EQ(test::webp_size(destination + "/prev/IMG_0002.webp"), (test::WebPSize{67, 100}));
    const std::pair<const char*, const char*> failures[] = {
        {"/cut.dng", "RAW: the file is cut short"},
        {"/noise.nef", "RAW: not a camera RAW file"},
        {"/photo.cr2", "RAW: not a camera RAW file"},
    };
    for (const auto& [name, reason] : failures) {
        bool found = false;
        for (const std::string& line : test::lines_of(bad.err))
            found = found || (line.find(name) != std::string::npos && line.find(reason) != std::string::npos);
        EXPECT_TRUE(found) << name << " should fail with " << reason << ":\n" << bad.err;
        EXPECT_EQ(test::read_file(destination + "/prev/" + std::string(name + 1, std::strchr(name, '.')) + ".webp"), "");
    }
}

}  // namespace
}  // namespace mosaiko
