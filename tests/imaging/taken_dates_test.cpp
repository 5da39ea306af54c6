// When camera RAW files and films were taken, and how long a film runs, as they come back from
// the imaging entry point: DNGs dated by exiftool, films dated by ffmpeg (the container's
// creation_time, a phone's com.apple.quicktime.creationdate). The expected instants are written
// out as numbers (Python's datetime gave them), with the offset of the camera's clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imaging/thumbnail.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

struct FilmCase {
    const char* label;
    const char* name;
    std::vector<std::string> metadata;  // ffmpeg -metadata arguments
    std::vector<std::string> muxer;     // options of the container's muxer
    std::optional<std::int64_t> taken_ms;
    int offset_minutes;
};

const FilmCase film_cases[] = {
    {"creation_time_mp4", "clip.mp4", {"creation_time=2024-06-01T10:30:00Z"}, {}, 1717237800000, 0},
    {"creation_time_webm", "clip.webm", {"creation_time=2024-06-01T10:30:00Z"}, {}, 1717237800000, 0},
    // A phone's own date, with its zone, before the container's (UTC, and here another time).
    {"phone_east",
     "IMG_1.MOV",
     {"com.apple.quicktime.creationdate=2024-06-01T09:45:00+0200", "creation_time=2024-06-01T16:00:00Z"},
     {"-movflags", "use_metadata_tags"},
     1717227900000,
     120},
    {"phone_west",
     "IMG_2.MOV",
     {"com.apple.quicktime.creationdate=2024-06-01T09:45:00-05:00"},
     {"-movflags", "use_metadata_tags"},
     1717253100000,
     -300},
    // MP4 keeps whole seconds; Matroska keeps the fraction.
    {"fraction_of_a_second", "frac.webm", {"creation_time=2023-12-31T23:59:58.250000Z"}, {}, 1704067198250, 0},
    {"undated", "plain.mp4", {}, {}, std::nullopt, 0},
};

class FilmDates : public testing::TestWithParam<FilmCase> {};

TEST_P(FilmDates, ComeFromTheFilmsOwnDateWithItsLength) {
    const FilmCase& c = GetParam();
    const test::TempDir dir;
    const std::string path = dir / c.name;
    std::vector<std::string> command{"ffmpeg", "-v",    "error", "-y",
                                     "-f",     "lavfi", "-i",    "testsrc=size=160x120:rate=25:duration=2"};
    const bool webm = std::string(c.name).ends_with(".webm");
    for (const std::string& part : webm ? std::vector<std::string>{"-c:v", "libvpx-vp9", "-deadline", "realtime"}
                                        : std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p"})
        command.push_back(part);
    for (const std::string& tag : c.metadata) command.insert(command.end(), {"-metadata", tag});
    command.insert(command.end(), c.muxer.begin(), c.muxer.end());
    command.push_back(path);
    ASSERT_TRUE(test::run_tool(command));
    const RenditionRequest requests[] = {{64, 65.0f}};
    const MadePicture made = test::make_renditions_of_file(path, requests);
    EXPECT_EQ(made.taken_ms, c.taken_ms);
    EXPECT_EQ(made.taken_offset_minutes, c.offset_minutes);
    ASSERT_TRUE(made.duration_ms.has_value());
    EXPECT_NEAR(double(*made.duration_ms), 2000.0, 50.0);
}

INSTANTIATE_TEST_SUITE_P(Containers, FilmDates, testing::ValuesIn(film_cases),
                         [](const testing::TestParamInfo<FilmCase>& info) { return std::string(info.param.label); });

TEST(RawDates, ComeFromTheTiffDirectoryOnTheCamerasClock) {
    const test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> exiftool;
        std::optional<std::int64_t> taken_ms;
        int offset_minutes;
    };
    const Case cases[] = {
        {"zoned.dng", {"-DateTimeOriginal=2024:06:01 08:00:00", "-OffsetTimeOriginal=+09:00"}, 1717196400000, 540},
        // No offset: the camera's clock as written, read as if it were UTC.
        {"plain.dng", {"-DateTimeOriginal=2024:06:01 10:30:00"}, 1717237800000, 0},
        {"undated.dng", {}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        ASSERT_TRUE(test::run_tool({MOSAIKO_DEBIAN_PYTHON, MOSAIKO_DNG_FILES, path, "64", "48"}));
        if (!c.exiftool.empty()) {
            std::vector<std::string> command{"exiftool", "-q", "-overwrite_original"};
            command.insert(command.end(), c.exiftool.begin(), c.exiftool.end());
            command.push_back(path);
            ASSERT_TRUE(test::run_tool(command));
        }
        const RenditionRequest requests[] = {{32, 65.0f}};
        const MadePicture made = test::make_renditions_of_file(path, requests);
        EXPECT_EQ(made.taken_ms, c.taken_ms);
        EXPECT_EQ(made.taken_offset_minutes, c.offset_minutes);
        EXPECT_FALSE(made.duration_ms.has_value());
    }
}

}  // namespace
}  // namespace mosaiko
