// The display images of an album site (view/STEM.jpg): their size, turned upright, flattened over
// white, with no metadata at all; made from the one reading of each picture, kept by update runs,
// removed by --prune; a film's poster and a HEIC's still; the settings that refuse to run. The
// JPEGs written are read back by ImageMagick and by walking their markers here.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

// The markers of a JPEG file before its first scan, and the size its frame header gives.
struct JpegLayout {
    std::vector<int> markers;  // 0xE0 for APP0 and so on
    int width = 0, height = 0;
    bool baseline = false;
};

JpegLayout jpeg_layout(const std::string& bytes) {
    JpegLayout layout;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(bytes[at + 1]);
        const std::size_t length =
            static_cast<unsigned char>(bytes[at + 2]) * 256u + static_cast<unsigned char>(bytes[at + 3]);
        layout.markers.push_back(marker);
        if (marker == 0xC0 || marker == 0xC2) {
            layout.baseline = marker == 0xC0;
            layout.height = static_cast<unsigned char>(bytes[at + 5]) * 256 + static_cast<unsigned char>(bytes[at + 6]);
            layout.width = static_cast<unsigned char>(bytes[at + 7]) * 256 + static_cast<unsigned char>(bytes[at + 8]);
        }
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return layout;
}

// The colour of one pixel of a picture, as ImageMagick decodes it.
std::array<int, 3> pixel_of(const std::string& path, int x, int y) {
    test::TempDir scratch;
    const std::string raw = scratch / "pixel.rgb";
    EXPECT_TRUE(test::convert(
        {path, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "rgb:" + raw}));
    const std::string bytes = test::read_file(raw);
    if (bytes.size() < 3) return {-1, -1, -1};
    return {static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
            static_cast<unsigned char>(bytes[2])};
}

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

std::int64_t modified_ns(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -1;
    return std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

class DisplayImages : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(source + "/trip");
        // Left half red, right half blue: which way the picture was turned shows in its corners.
        ASSERT_TRUE(test::convert({"-size", "1500x2000", "xc:red", "-size", "1500x2000", "xc:blue", "+append",
                                   "-quality", "92", source + "/wide.jpg"}));
        // Stored as the wide one, but to be shown turned a quarter clockwise: red ends on top.
        const std::string wide = test::read_file(source + "/wide.jpg");
        const std::string exif = test::exif_with_orientation(6);
        test::write_file(source + "/trip/turned.jpg",
                         wide.substr(0, 2) + "\xFF\xE1" + test::be16(exif.size() + 2) + exif + wide.substr(2));
        ASSERT_TRUE(test::convert({"-size", "800x600", "gradient:green-yellow", source + "/small.png"}));
        // A phone's photo: GPS position, camera and an embedded colour profile.
        ASSERT_TRUE(test::convert({"-size", "1000x800", "xc:gray60", "-quality", "90", source + "/trip/gps.jpg"}));
        ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=48.8583",
                                    "-GPSLatitudeRef=N", "-GPSLongitude=2.2945", "-GPSLongitudeRef=E", "-Make=Phone",
                                    "-DateTimeOriginal=2024:06:01 14:03:00", source + "/trip/gps.jpg"}));
        ASSERT_TRUE(test::convert({source + "/trip/gps.jpg", "-profile", srgb_profile(), source + "/trip/gps.jpg"}));
        // Fully transparent on the left, opaque black on the right.
        ASSERT_TRUE(test::convert(
            {"-size", "100x50", "xc:none", "-size", "100x50", "xc:black", "+append", source + "/alpha.png"}));
    }

    // An sRGB profile made by Little CMS, for a photo to carry as a camera embeds it.
    std::string srgb_profile() {
        const std::string path = root / "srgb.icc";
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
        cmsCloseProfile(profile);
        return path;
    }

    test::CliRun albums(std::vector<std::string> options) { return test::run_albums(options, source, destination); }

    test::TempDir root;
    const std::string source = root / "photos";
    const std::string destination = root / "site";
};

TEST_F(DisplayImages, AreBoundedUprightFlattenedAndCarryNoMetadata) {
    const test::CliRun run = albums({});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const struct {
        const char* file;
        int width, height;
    } cases[] = {
        {"view/wide.jpg", 2048, 1365},         // 3000 × 2000 to 2048 on its long edge
        {"trip/view/turned.jpg", 1365, 2048},  // the same, turned upright
        {"view/small.jpg", 800, 600},          // smaller than the bound: never enlarged
        {"trip/view/gps.jpg", 1000, 800},     {"view/alpha.jpg", 200, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = test::read_file(destination + "/" + c.file);
        const JpegLayout layout = jpeg_layout(bytes);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_TRUE(layout.baseline);
        // Nothing but the JFIF header ahead of the picture: no EXIF or XMP (APP1), no profile
        // (APP2), nothing of a camera maker's (APP3 to APP15), no comment.
        for (const int marker : layout.markers) {
            EXPECT_FALSE(marker >= 0xE1 && marker <= 0xEF) << std::hex << marker;
            EXPECT_NE(marker, 0xFE);
        }
        EXPECT_EQ(bytes.find("Phone"), std::string::npos);
    }
    // Red was the stored picture's left half; turned a quarter clockwise it is the top half.
    EXPECT_TRUE(near(pixel_of(destination + "/trip/view/turned.jpg", 600, 20), {254, 0, 0}, 6));
    EXPECT_TRUE(near(pixel_of(destination + "/trip/view/turned.jpg", 600, 2020), {0, 0, 254}, 6));
    EXPECT_TRUE(near(pixel_of(destination + "/view/wide.jpg", 20, 600), {254, 0, 0}, 6));
    // Transparency is shown over white.
    EXPECT_TRUE(near(pixel_of(destination + "/view/alpha.jpg", 10, 25), {255, 255, 255}, 3));
    EXPECT_TRUE(near(pixel_of(destination + "/view/alpha.jpg", 190, 25), {0, 0, 0}, 3));

    // The copies keep everything the photo had, as a download of the original should.
    EXPECT_EQ(test::read_file(destination + "/trip/img/gps.jpg"), test::read_file(source + "/trip/gps.jpg"));

    // Another bound, asked for by the user, remakes every display image at it.
    const test::CliRun smaller = albums({"--display-size", "1000"});
    ASSERT_EQ(smaller.exit_status, 0) << smaller.err;
    const JpegLayout wide = jpeg_layout(test::read_file(destination + "/view/wide.jpg"));
    EXPECT_EQ(wide.width, 1000);
    EXPECT_EQ(wide.height, 667);
}

// The display image comes from the picture's one decoding: thumbnails are the bytes a site
// without display images gets, and each picture's file is opened once.
TEST_F(DisplayImages, ComeFromTheOneReadingOfEachPicture) {
    const std::string log = root / "opens.log";
    // LeakSanitizer cannot work under ptrace: in the sanitizer build the traced program runs without it.
    const test::CliRun traced =
        test::run_program("strace", {"-f", "-qq", "-e", "trace=open,openat", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o",
                                     log, MOSAIKO_CLI, "--albums", "--no-progress", source, destination});
    ASSERT_EQ(traced.exit_status, 0) << traced.err;
    const std::string opens = test::read_file(log);
    for (const char* picture :
         {"/wide.jpg\"", "/trip/turned.jpg\"", "/small.png\"", "/trip/gps.jpg\"", "/alpha.png\""}) {
        const std::string path = "\"" + source + picture;
        std::size_t count = 0;
        for (std::size_t at = opens.find(path); at != std::string::npos; at = opens.find(path, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << picture;
    }
    const std::string without = root / "without";
    const test::CliRun plain = test::run_cli({"--albums", "--no-progress", "--display-size", "0", source, without});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    EXPECT_FALSE(fs::exists(without + "/view"));
    for (const char* thumbnail :
         {"prev/wide.webp", "trip/prev/turned.webp", "prev/small.webp", "trip/prev/gps.webp", "prev/alpha.webp"})
        EXPECT_EQ(test::read_file(destination + "/" + thumbnail), test::read_file(without + "/" + thumbnail))
            << thumbnail;
}

TEST_F(DisplayImages, AreKeptByUpdateRunsAndRemovedWithTheirPicture) {
    ASSERT_EQ(albums({}).exit_status, 0);
    const std::string turned = destination + "/trip/view/turned.jpg";
    const std::int64_t first = modified_ns(turned);
    test::CliRun again = albums({});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.err.find("mosaiko-cli: albums: 0 pictures made, 5 up to date ("), std::string::npos) << again.err;
    EXPECT_EQ(modified_ns(turned), first);

    // A display image removed by hand is made again, and only its picture.
    fs::remove(turned);
    again = albums({});
    EXPECT_NE(again.err.find("mosaiko-cli: albums: 1 picture made, 4 up to date ("), std::string::npos) << again.err;
    EXPECT_TRUE(fs::exists(turned));

    // A photo and an album that are gone take their display images with them.
    fs::remove(source + "/wide.jpg");
    fs::remove_all(source + "/trip");
    const test::CliRun pruned = albums({"--prune"});
    ASSERT_EQ(pruned.exit_status, 0) << pruned.err;
    EXPECT_FALSE(fs::exists(destination + "/view/wide.jpg"));
    EXPECT_FALSE(fs::exists(destination + "/trip"));
    EXPECT_TRUE(fs::exists(destination + "/view/small.jpg"));
}

TEST_F(DisplayImages, WithoutOriginalsNothingIsCopied) {
    test::CliRun run = albums({"--originals", "none"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(fs::exists(destination + "/img"));
    EXPECT_FALSE(fs::exists(destination + "/trip/img"));
    EXPECT_TRUE(fs::exists(destination + "/trip/view/gps.jpg"));
    EXPECT_EQ(test::read_file(destination + "/index.html").find("img/"), std::string::npos);
    run = albums({"--originals", "none"});
    EXPECT_NE(run.err.find("mosaiko-cli: albums: 0 pictures made, 5 up to date ("), std::string::npos) << run.err;
    fs::remove(source + "/small.png");
    run = albums({"--originals", "none", "--prune"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Its thumbnail, small thumbnail and display image.
    EXPECT_NE(run.err.find("mosaiko-cli: prune: removed 3 files\n"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(destination + "/view/small.jpg"));
    EXPECT_FALSE(fs::exists(destination + "/prev/small.webp"));
    EXPECT_FALSE(fs::exists(destination + "/prev/half/small.webp"));
}

TEST_F(DisplayImages, AFilmGetsItsPosterAndAHeicItsStill) {
    fs::create_directories(source + "/phone");
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25",
                                "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", source + "/phone/clip.mp4"}));
    // 24-bit: heif-enc misreads a two-colour palette PNG.
    ASSERT_TRUE(test::convert({"-size", "600x400", "xc:orange", "PNG24:" + (root / "still.png")}));
    ASSERT_TRUE(test::run_tool({"heif-enc", "-q", "90", "-o", source + "/phone/still.heic", root / "still.png"}));
    const test::CliRun run = albums({});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const JpegLayout poster = jpeg_layout(test::read_file(destination + "/phone/view/clip.jpg"));
    EXPECT_EQ(poster.width, 640);
    EXPECT_EQ(poster.height, 360);
    const JpegLayout still = jpeg_layout(test::read_file(destination + "/phone/view/still.jpg"));
    EXPECT_EQ(still.width, 600);
    EXPECT_EQ(still.height, 400);
    EXPECT_TRUE(near(pixel_of(destination + "/phone/view/still.jpg", 300, 200), {255, 165, 0}, 8));
}

TEST_F(DisplayImages, AnImageFolderThatIsTheDisplayFolderIsRefused) {
    const test::CliRun run = albums({"--image-dir", "view"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("it is the folder of the display images"), std::string::npos) << run.err;
    // No copy was written where a display image goes, nor the other way round.
    EXPECT_FALSE(fs::exists(destination + "/view/wide.jpg"));
    const test::CliRun without = albums({"--image-dir", "view", "--display-size", "0"});
    EXPECT_EQ(without.exit_status, 0) << without.err;
    EXPECT_EQ(test::read_file(destination + "/view/wide.jpg"), test::read_file(source + "/wide.jpg"));
}

TEST(DisplayImageOptions, AreRefusedOutsideAlbumSitesAndOutOfRange) {
    test::TempDir dir;
    const std::string source = dir / "src";
    fs::create_directories(source);
    const struct {
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {{"--display-size", "1000"}, "--display-size: needs --albums"},
        {{"--originals", "none"}, "--originals: needs --albums"},
        {{"--albums", "--originals", "some"}, "--originals"},
        {{"--albums", "--display-size", "-1"}, "--display-size"},
        {{"--albums", "--display-size", "99999"}, "--display-size"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.push_back(source);
        arguments.push_back(dir / "site");
        const test::CliRun run = test::run_cli(arguments);
        EXPECT_EQ(run.exit_status, 2) << test::shell_words(arguments);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "site"));
    }
}

}  // namespace
}  // namespace mosaiko
