// Camera RAW files through LibRaw: DNGs written here with tifffile (fuzz/dng_files.py), a Bayer
// mosaic with or without an embedded preview. A development must be LibRaw's own, as its
// dcraw_emu makes it; a preview must be the preview, turned by the RAW file's orientation alone;
// damaged files fail with a reason on their entry's line. Files LibRaw does not know (an X3F, a
// TIFF-based RAW it refuses, built by hand in support/raw_files) give their JPEG preview, as
// djpeg decodes it, or a reason that says LibRaw does not know them.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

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
#include "support/raw_files.h"

namespace mosaiko {
namespace {

using test::TempDir;

// Writes a DNG of a width × height mosaic; `options` as dng_files.py takes them.
testing::AssertionResult write_dng(const std::string& path, int width, int height,
                                   const std::vector<std::string>& options = {}) {
    std::vector<std::string> command = {MOSAIKO_DEBIAN_PYTHON, MOSAIKO_DNG_FILES, path, std::to_string(width),
                                        std::to_string(height)};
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
        for (const auto& [x, y, px, py] :
             {std::array<std::uint32_t, 4>{0, 0, 0, 47}, {47, 0, 0, 0}, {47, 63, 63, 0}, {10, 20, 20, 37}}) {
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
        expect_near(test::decode_file_fitted(dir / "bitmap.dng", 48, scratch), read_ppm(dir / "bitmap.dng.thumb.ppm"),
                    0);
        EXPECT_TRUE(scratch.decoded.icc_profile.empty());
    }
    {
        SCOPED_TRACE("preview smaller than the bound: developed, at full size");
        Scratch scratch;
        expect_near(test::decode_file_fitted(dir / "bitmap.dng", 65, scratch), dcraw_emu(dir / "bitmap.dng", {}), 1);
    }
}

// `jpeg` with an EXIF block that says `orientation` right after its start of image, as cameras
// write their previews.
std::string with_exif_orientation(const std::string& jpeg, std::uint16_t orientation) {
    const std::string exif = test::exif_with_orientation(orientation);
    const std::size_t length = exif.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + exif + jpeg.substr(2);
}

// djpeg's decoding of the JPEG file at `path`, turned as the EXIF `orientation` says (by
// ImageMagick, on the decoded pixels).
test::Pixels djpeg_turned(const std::string& path, int orientation) {
    const test::CliRun decoded = test::run_program("djpeg", {"-ppm", "-outfile", path + ".ppm", path});
    EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
    const char* turn = orientation == 6 ? "90" : orientation == 3 ? "180" : orientation == 8 ? "270" : "0";
    EXPECT_TRUE(test::convert({path + ".ppm", "-rotate", turn, path + ".turned.ppm"}));
    return read_ppm(path + ".turned.ppm");
}

struct PreviewOnlyCase {
    const char* name;
    const char* file_name;
    std::string file;
    int orientation;  // the RAW file's, which the preview follows
};

// A file LibRaw does not know shows the largest JPEG preview its structure points to, passing
// over the smaller ones and the sections that hold no JPEG, turned by the RAW file's orientation
// and never by the preview's own EXIF one: decoded whole, or fitted while it is decoded.
TEST(RawReader, ShowsThePreviewOfAFileLibRawDoesNotKnow) {
    TempDir dir;
    test::write_jpeg(dir / "large.jpg", test::pattern(96, 64, 3));
    test::write_jpeg(dir / "small.jpg", test::pattern(40, 30, 3, 7));
    const std::string plain = test::read_file(dir / "large.jpg"), small = test::read_file(dir / "small.jpg");
    // The camera's own EXIF, which says "turn a quarter anticlockwise": not the RAW file's.
    const std::string large = with_exif_orientation(plain, 8);
    const std::string rgb(std::size_t(20) * 10 * 3, '\x40');
    const PreviewOnlyCase cases[] = {
        {"X3F 2.2, turned a quarter clockwise", "dp2.x3f",
         test::x3f_file({{2, 18, 40, 30, small, "IMAG"}, {2, 3, 20, 10, rgb}, {2, 18, 96, 64, large}}, 90), 6},
        {"X3F 4.0, upright", "quattro.x3f",
         test::x3f_file({{2, 3, 20, 10, rgb, "IMAG"}, {2, 18, 96, 64, plain}}, 0, true), 1},
        {"little-endian TIFF RAW, a SubIFD's strip larger than the interchange JPEG, upside down", "camera.nef",
         test::tiff_raw_file({false, 3, small, large, 96, 64}), 3},
        {"big-endian TIFF RAW, the interchange JPEG alone", "camera.orf",
         test::tiff_raw_file({true, 1, plain, {}, 0, 0}), 1},
        {"DNG stub, its 0 × 0 picture beside the interchange JPEG", "stub.dng",
         test::tiff_raw_file({false, 1, plain, {}, 0, 0, true, 0, 0}), 1},
    };
    for (const PreviewOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.file_name;
        test::write_file(path, c.file);
        const test::Pixels expected = djpeg_turned(dir / "large.jpg", c.orientation);
        Image image;
        decode_bytes(test::bytes_of(c.file), c.file_name, image);
        expect_near(image, expected, 0);
        Scratch scratch;
        expect_near(test::decode_file_fitted(path, 96, scratch), expected, 0);
        if (c.orientation == 1) {
            Scratch fitted;
            const Image& thumbnail = test::decode_file_fitted(path, 48, fitted);
            EXPECT_EQ(&thumbnail, &fitted.resized);
            ASSERT_TRUE(test::convert({dir / "large.jpg", "-resize", "48x32", dir / "large-48.ppm"}));
            // Another resampler than ImageMagick's: near it, not equal.
            expect_near(thumbnail, read_ppm(dir / "large-48.ppm"), 24);
        }
    }
    // exiftool reads the X3F files as X3F and finds the same preview: the camera's JPEG (which it
    // calls JpgFromRaw when it starts with EXIF), byte for byte.
    const std::pair<const char*, const std::string*> extractions[] = {{"-JpgFromRaw", &large},
                                                                      {"-PreviewImage", &plain}};
    const char* const x3f_names[] = {"dp2.x3f", "quattro.x3f"};
    for (std::size_t i = 0; i < 2; ++i) {
        const test::CliRun extracted = test::run_program("exiftool", {"-b", extractions[i].first, dir / x3f_names[i]});
        EXPECT_TRUE(extracted.out == *extractions[i].second) << x3f_names[i] << ": " << extracted.err;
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
        EXPECT_EQ(test::read_file(destination + "/prev/" + std::string(name + 1, std::strchr(name, '.')) + ".webp"),
                  "");
    }
}

// `jpeg` whose first scan names a component its frame does not have: a preview no JPEG reader
// decodes, whose frame header still says what it is.
std::string with_unknown_component_in_scan(std::string jpeg) {
    const std::size_t scan = jpeg.find("\xFF\xDA");
    if (scan != std::string::npos && scan + 5 < jpeg.size()) jpeg[scan + 5] = '\x7F';
    return jpeg;
}

// Files LibRaw does not know, through the command line: those with a preview get their thumbnail
// from it, a small one grown to the bound as any small picture is; each of the others fails on its own line, saying that LibRaw does not know the
// camera rather than that the file is damaged (or, for a DNG stub whose picture was left out,
// that it has none), and what became of its preview.
TEST(RawFilesThroughTheCli, FilesLibRawDoesNotKnowAreShownFromTheirPreviewOrNamedForWhatTheyAre) {
    TempDir root;
    const std::string source = root / "source", destination = root / "gallery";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(destination);
    test::write_jpeg(root / "preview.jpg", test::pattern(120, 80, 3));
    test::write_jpeg(root / "small.jpg", test::pattern(40, 30, 3));
    const std::string preview = test::read_file(root / "preview.jpg"), small = test::read_file(root / "small.jpg");
    const std::string rgb(std::size_t(20) * 10 * 3, '\x40');
    test::write_file(source + "/SDIM0001.X3F", test::x3f_file({{2, 18, 120, 80, preview}}, 270));
    test::write_file(source + "/no-jpeg.x3f", test::x3f_file({{2, 3, 20, 10, rgb}}, 0));
    test::write_file(source + "/small.x3f", test::x3f_file({{2, 18, 40, 30, small}}, 0));
    test::write_file(source + "/damaged.x3f",
                     test::x3f_file({{2, 18, 120, 80, with_unknown_component_in_scan(preview)}}, 0));
    test::write_file(source + "/no-preview.nef", test::tiff_raw_file({}));
    test::write_file(source + "/stub.dng", test::tiff_raw_file({false, 1, {}, {}, 0, 0, true, 0, 0}));
    test::write_file(source + "/stub-small.dng", test::tiff_raw_file({false, 1, small, {}, 0, 0, true, 0, 0}));

    const test::CliRun run = test::run_cli({"--no-progress", "--thumbnail-size", "100", source, destination});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(test::webp_size(destination + "/prev/SDIM0001.webp"), (test::WebPSize{67, 100}));
    EXPECT_EQ(test::webp_size(destination + "/prev/small.webp"), (test::WebPSize{100, 75}));
    EXPECT_EQ(test::webp_size(destination + "/prev/stub-small.webp"), (test::WebPSize{100, 75}));
    EXPECT_EQ(test::read_file(destination + "/img/SDIM0001.X3F"), test::read_file(source + "/SDIM0001.X3F"));
    const std::string unknown = "RAW: Mosaiko cannot read RAW files of this camera (LibRaw " +
                                std::string(libraw_version()) + " does not know it)";
    const std::pair<const char*, std::string> failures[] = {
        {"/no-jpeg.x3f", unknown + "\n"},
        {"/no-preview.nef", unknown + "\n"},
        {"/damaged.x3f", unknown + ", and the preview it carries cannot be read ("},
        {"/stub.dng", "RAW: a RAW file without a picture (none of its directories holds one)\n"},
    };
    for (const auto& [name, reason] : failures) {
        int found = 0;
        for (const std::string& line : test::lines_of(run.err))
            found += line.find(name) != std::string::npos && (line + "\n").find(reason) != std::string::npos;
        EXPECT_EQ(found, 1) << name << " should fail once with " << reason << ":\n" << run.err;
        EXPECT_EQ(test::read_file(destination + "/prev/" + std::string(name + 1, std::strchr(name, '.')) + ".webp"),
                  "");
    }
}

}  // namespace
}  // namespace mosaiko
