// Several renditions from one decode: each comes out as the same request made alone would make it,
// at the size the fit gives (larger, equal and smaller than the picture). What the entry point
// says of the sizes agrees with what ImageMagick reads in the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/thumbnail.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

std::vector<std::string> renditions_of(const std::string& path, const std::vector<RenditionRequest>& requests) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    const MadePicture made = make_renditions(fd, std::uint64_t(status.st_size), path, requests);
    ::close(fd);
    std::vector<std::string> out;
    for (const EncodedPicture& webp : made.renditions)
        out.emplace_back(reinterpret_cast<const char*>(webp.bytes.get()), webp.size);
    return out;
}

TEST(Renditions, SeveralFromOneDecodeEqualEachMadeAlone) {
    test::TempDir dir;
    const std::string path = dir / "picture.png";
    test::write_png(path, test::pattern(120, 80, 4, 7));
    const std::vector<RenditionRequest> requests = {{500, 65.0f}, {120, 80.0f}, {24, 65.0f}};
    const std::vector<std::pair<int, int>> sizes = {{500, 333}, {120, 80}, {24, 16}};

    const std::vector<std::string> together = renditions_of(path, requests);
    ASSERT_EQ(together.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].bound);
        int width = 0, height = 0;
        ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(together[i].data()), together[i].size(), &width,
                                &height));
        EXPECT_EQ(std::make_pair(width, height), sizes[i]);
        EXPECT_EQ(together[i], renditions_of(path, {requests[i]}).front());
    }
}

// The size ImageMagick gives a picture file once it has turned it as its EXIF orientation says.
std::pair<std::uint32_t, std::uint32_t> upright_size_by_imagemagick(const std::string& path) {
    const test::CliRun run = test::run_program("convert", {path, "-auto-orient", "-format", "%w %h", "info:"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::uint32_t width = 0, height = 0;
    std::istringstream(run.out) >> width >> height;
    return {width, height};
}

// The JPEG with an APP1 segment of EXIF holding `orientation`, right after its start marker.
void write_turned_jpeg(const std::string& path, const test::Pixels& pixels, std::uint16_t orientation) {
    test::write_jpeg(path, pixels);
    const std::string jpeg = test::read_file(path), exif = test::exif_with_orientation(orientation);
    const std::size_t length = exif.size() + 2;
    const std::string segment = {char(0xFF), char(0xE1), char(length >> 8), char(length & 0xFF)};
    test::write_file(path, jpeg.substr(0, 2) + segment + exif + jpeg.substr(2));
}

TEST(Renditions, SayTheSizesOfThePictureAndOfEachRendition) {
    test::TempDir dir;
    struct Case {
        const char* file;
        std::vector<RenditionRequest> requests;
    };
    test::write_png(dir / "picture.png", test::pattern(120, 80, 4, 7));
    write_turned_jpeg(dir / "turned.jpg", test::pattern(300, 200, 3, 3), 6);  // shown 200 × 300
    // Stored upright and larger than its one rendition: fitted while it is decoded.
    test::write_jpeg(dir / "fused.jpg", test::pattern(300, 200, 3, 5));
    const Case cases[] = {
        {"picture.png", {{500, 65.0f}, {64, 65.0f}}},
        {"turned.jpg", {{64, 65.0f}}},
        {"turned.jpg", {{500, 65.0f}, {100, 65.0f}}},
        {"fused.jpg", {{64, 65.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + std::to_string(c.requests.size()) + " renditions");
        const std::string path = dir / c.file;
        const MadePicture made = test::make_renditions_of_file(path, c.requests);
        EXPECT_EQ(std::make_pair(made.width, made.height), upright_size_by_imagemagick(path));
        ASSERT_EQ(made.renditions.size(), c.requests.size());
        for (std::size_t i = 0; i < made.renditions.size(); ++i) {
            const EncodedPicture& webp = made.renditions[i];
            const std::string written = dir / ("rendition" + std::to_string(i) + ".webp");
            test::write_file(written, std::string(reinterpret_cast<const char*>(webp.bytes.get()), webp.size));
            EXPECT_EQ(std::make_pair(webp.width, webp.height), upright_size_by_imagemagick(written)) << i;
        }
    }
}

}  // namespace
}  // namespace mosaiko
