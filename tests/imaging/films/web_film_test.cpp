// Films' web versions: which films every browser plays as they are (the rest get one), decided
// from the header by the codec rule, never by what this machine's browser happens to play; what a
// web version is, as ffprobe reads it; and a film that cannot be made says why in one line.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "imaging/thumbnail.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"

namespace mosaiko {
namespace {

// One film to make and the answer expected for it. The name serves three times: its extension
// tells ffmpeg which container to write, it names the file in the temporary folder, and it is
// handed to film_needs_web_version along with the descriptor.
struct RuleCase {
    const char* name;
    std::vector<std::string> encoder;  // ffmpeg's arguments after a picture and a sound input
    bool needs_web_version;
};

// The AAC-in-WebM row forces the Matroska muxer, because ffmpeg's WebM muxer refuses AAC; the name
// still ends in .webm. The H.263 row scales to 176x144, since that encoder takes a few fixed sizes
// and the 320x240 test picture is not among them.
const RuleCase rule_cases[] = {
    {"h264_aac.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, false},
    {"h264_silent.m4v", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-an"}, false},
    {"vp9_opus.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"}, false},
    {"vp8_vorbis.webm", {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis"}, false},
    // The same codecs in another container, or another codec in the same one.
    {"h264_aac.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, true},
    {"h264_aac.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, true},
    {"h264_mp3.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame"}, true},
    {"h264_10bit.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-c:a", "aac"}, true},
    {"h264_422.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv422p", "-an"}, true},
    {"hevc.mp4", {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "aac"}, true},
    {"mpeg4.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}, true},
    {"vp9_aac.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "aac", "-f", "matroska"}, true},
    {"mjpeg.avi", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}, true},
    {"h263.3gp", {"-c:v", "h263", "-vf", "scale=176:144", "-an"}, true},
};

testing::AssertionResult make_film(const std::string& path, const std::vector<std::string>& encoder) {
    std::vector<std::string> command = {"ffmpeg",   "-v",    "error", "-y",
                                        "-f",       "lavfi", "-i",    "testsrc2=size=320x240:rate=25:duration=1",
                                        "-f",       "lavfi", "-i",    "sine=duration=1",
                                        "-shortest"};
    // These arguments go after both inputs and before the path, because ffmpeg applies options to
    // the next file named: earlier they would be read as input options, and after the path they
    // would miss the output.
    command.insert(command.end(), encoder.begin(), encoder.end());
    command.push_back(path);
    return test::run_tool(command);
}

bool needs_web_version(const std::string& path, const std::string& name) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A check that does not return, since gtest's ASSERT macros need a function returning void and
    // this one returns the answer.
    EXPECT_GE(fd, 0) << path;
    struct stat status {};
    ::fstat(fd, &status);
    const bool needed = film_needs_web_version(fd, std::uint64_t(status.st_size), name);
    ::close(fd);
    return needed;
}

TEST(WebFilm, OnlyFilmsOutsideTheCodecRuleNeedOne) {
    test::TempDir dir;
    for (const RuleCase& film : rule_cases) {
        // Adds the film's name to failures below, which otherwise would all point at the same line
        // of the loop.
        SCOPED_TRACE(film.name);
        const std::string path = dir / film.name;
        ASSERT_TRUE(make_film(path, film.encoder));
        // Caught inside the loop, so a film that throws counts as one failure and the remaining
        // rows are still tried. A film that ffmpeg cannot make ends the test instead.
        try {
            EXPECT_EQ(needs_web_version(path, film.name), film.needs_web_version);
        } catch (const ImagingError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// ffprobe's reading of a file: "codec_name=h264\npix_fmt=yuv420p\n…" for the streams asked.
std::string probe(const std::string& path, const std::string& entries) {
    const std::string out = path + ".probe";
    // With nw=1 the section markers are left out and the streams' lines simply follow one another.
    // Fields come in ffprobe's own order, not the order asked, so expected texts must follow that.
    // The paths stand in single quotes for the shell and must not contain one.
    EXPECT_TRUE(test::run_tool(
        {"sh", "-c",
         "ffprobe -v error -show_entries stream=" + entries + " -of default=nw=1 '" + path + "' > '" + out + "'"}));
    return test::read_file(out);
}

TEST(WebFilm, IsUprightH264AndAacWithinTheBoundAndNoMetadata) {
    test::TempDir dir;
    const std::string film = dir / "phone.mov";
    const std::string tagged = dir / "tagged.mov";
    ASSERT_TRUE(make_film(film, {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "aac",
                                 "-metadata", "location=+48.8577+002.2950/"}));
    // A second pass that copies the streams and marks the video as turned by 90 degrees, as phones
    // do: the stored picture stays 320x240, and a player should show it as 240x320.
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-i", film, "-c", "copy", "-metadata:s:v:0", "rotate=90",
                                "-metadata", "location=+48.8577+002.2950/", tagged}));
    const std::string web = dir / "web.mp4";
    const int in = ::open(tagged.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(web.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    struct stat status {};
    ::fstat(in, &status);
    try {
        // 200 bounds the longer side. The upright picture is 240x320, so the height becomes 200
        // and the width 240 * 200 / 320 = 150. Without the turn it would come out as 200x150.
        write_web_film(in, std::uint64_t(status.st_size), "tagged.mov", 200, out);
    } catch (const ImagingError& error) {
        ADD_FAILURE() << error.what();
    }
    ::close(in);
    ::close(out);
    EXPECT_EQ(probe(web, "codec_name,pix_fmt,width,height"),
              "codec_name=h264\nwidth=150\nheight=200\npix_fmt=yuv420p\ncodec_name=aac\n");
    const std::string tags = dir / "tags";
    ASSERT_TRUE(
        test::run_tool({"sh", "-c", "ffprobe -v error -show_format -show_streams '" + web + "' > '" + tags + "'"}));
    // Searches the container's and the streams' tags together for the latitude's digits alone, so
    // the place is found under whatever key it might be written.
    EXPECT_EQ(test::read_file(tags).find("48.8577"), std::string::npos) << "the phone's location is left out";
    EXPECT_EQ(test::read_file(tags).find("rotation"), std::string::npos) << "the turn is applied, not kept";
}

TEST(WebFilm, AFilmThatCannotBeMadeSaysWhyInOneLine) {
    test::TempDir dir;
    const std::string film = dir / "cut.mov";
    ASSERT_TRUE(make_film(film, {"-c:v", "prores_ks", "-an"}));
    std::string bytes = test::read_file(film);
    // The size passed below has to be this same 64. So few bytes cannot hold the description of
    // the streams, so reading must fail before any encoding starts.
    test::write_file(film, bytes.substr(0, 64));  // its header cut short
    const int in = ::open(film.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string web = dir / "web.mp4";
    const int out = ::open(web.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    try {
        write_web_film(in, 64, "cut.mov", 200, out);
        // Reached when nothing was thrown; without it a call that quietly succeeded would pass the
        // test.
        ADD_FAILURE() << "a film cut short made a web version";
    } catch (const ImagingError& error) {
        const std::string reason = error.what();
        EXPECT_NE(reason.find("cannot read the film's header"), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
    ::close(in);
    ::close(out);
}

}  // namespace
}  // namespace mosaiko
