// Several renditions from one decode: each comes out as the same request made alone would make it,
// at the size the fit gives (larger, equal and smaller than the picture).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <string>
#include <vector>

#include "imaging/thumbnail.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

std::vector<std::string> renditions_of(const std::string& path, const std::vector<RenditionRequest>& requests) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // A failed open gives -1, which makes fstat fail too, so a missing file is reported here.
    EXPECT_EQ(::fstat(fd, &status), 0);
    const MadePicture made = make_renditions(fd, std::uint64_t(status.st_size), path, requests);
    ::close(fd);
    // The bytes are copied into strings because made owns them and is gone once this function
    // returns.
    std::vector<std::string> out;
    for (const EncodedWebP& webp : made.renditions)
        out.emplace_back(reinterpret_cast<const char*>(webp.bytes.get()), webp.size);
    return out;
}

TEST(Renditions, SeveralFromOneDecodeEqualEachMadeAlone) {
    test::TempDir dir;
    const std::string path = dir / "picture.png";
    test::write_png(path, test::pattern(120, 80, 4, 7));
    const std::vector<RenditionRequest> requests = {{500, 65.0f}, {120, 80.0f}, {24, 65.0f}};
    // The longer side becomes the bound and the other follows: 80 * 500 / 120 is 333.3, kept as
    // 333, and 80 * 24 / 120 is 16.
    const std::vector<std::pair<int, int>> sizes = {{500, 333}, {120, 80}, {24, 16}};

    const std::vector<std::string> together = renditions_of(path, requests);
    // A wrong count ends the test here, since the loop indexes together by request.
    ASSERT_EQ(together.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].bound);
        int width = 0, height = 0;
        ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(together[i].data()), together[i].size(), &width,
                                &height));
        EXPECT_EQ(std::make_pair(width, height), sizes[i]);
        // Makes the same request in a call of its own, so anything carried over between renditions
        // would show as differing bytes.
        EXPECT_EQ(together[i], renditions_of(path, {requests[i]}).front());
    }
}

}  // namespace
}  // namespace mosaiko
