// Films: the poster of each container and codec that phones, cameras and the web write equals the
// frame Debian's ffmpeg extracts at the same time, turned the same way; a film is never read whole;
// damaged films and films without video are refused in one line each; a phone's export, Live
// Photos and all, makes a whole gallery in which a still leads its clip; and mosaiko-cli, which
// loads the film library only when a film turns up, makes the pictures without it and names it
// for each film.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/quoted.h"
#include "imaging/decode.h"
#include "imaging/thumbnail.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

// A clip of ffmpeg's test pattern (moving shapes, a running clock) at 25 frames a second, so that
// a frame begins exactly at one second, encoded as `encoder` says.
testing::AssertionResult make_clip(const std::string& path, double seconds, const std::vector<std::string>& encoder,
                                   const std::string& size = "320x240") {
    std::vector<std::string> command = {
        "ffmpeg", "-v",    "error", "-y",
        "-f",     "lavfi", "-i",    "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
    command.insert(command.end(), encoder.begin(), encoder.end());
    command.push_back(path);
    return test::run_tool(command);
}

// Sets the display matrix of the (only) track of a QuickTime file made by ffmpeg to a quarter
// turn clockwise, as a phone records a portrait clip: ffmpeg 5.1 cannot be asked to write one.
void turn_quarter_clockwise(const std::string& path) {
    std::string film = test::read_file(path);
    const std::size_t tkhd = film.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    ASSERT_EQ(film[tkhd + 4], '\0') << "a version 0 track header";
    // a b u / c d v / x y w, 16.16 fixed point but u, v, w (2.30): (x, y) shows at (-y, x).
    const std::uint32_t matrix[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
    std::string bytes;
    for (const std::uint32_t value : matrix)
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char(value >> shift & 0xFF);
    film.replace(tkhd + 4 + 40, bytes.size(), bytes);
    test::write_file(path, film);
}

struct FilmCase {
    const char* name;
    std::vector<std::string> encoder;
    double seconds;               // the clip's length
    bool turned;                  // with a quarter turn in its display matrix
    std::uint32_t width, height;  // of the poster, upright
};

const FilmCase films[] = {
    {"h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 3, false, 320, 240},
    {"hevc.mov", {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"}, 3, true, 240, 320},
    {"vp9.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime"}, 3, false, 320, 240},
    {"short.mp4", {"-c:v", "libx264"}, 0.4, false, 320, 240},           // shorter than a second: its first frame
    {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "2"}, 2, false, 320, 240},  // full range
    {"mpeg4.mkv", {"-c:v", "mpeg4", "-q:v", "2"}, 2, false, 320, 240},
    // A 3GPP phone's baseline video, at the size it knows.
    {"h263.3gp", {"-c:v", "h263", "-vf", "scale=176:144,setsar=1"}, 2, false, 176, 144},
    // Square pixels by the container's pasp box, 27:64 by the H.264 header: the container's rule
    // (FFmpeg's own) gives the picture its shape.
    {"pasp.mp4",
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bsf:v", "h264_metadata=sample_aspect_ratio=27/64", "-aspect", "4:3"},
     3,
     false,
     320,
     240},
};

// How far the poster is from ffmpeg's frame: the mean difference of the samples, and the share of
// samples more than 24 levels apart (edges of colour where chroma is interpolated differently).
struct Difference {
    double mean = 0;
    double far_share = 0;
};

Difference difference(const Image& poster, const std::string& reference) {
    Difference d;
    std::size_t far = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const int gap = std::abs(int(poster.samples.data()[i]) - int(static_cast<unsigned char>(reference[i])));
        d.mean += gap;
        far += gap > 24;
    }
    d.mean /= double(reference.size());
    d.far_share = double(far) / double(reference.size());
    return d;
}

// ffmpeg's own frame at `seconds` (none: the first), turned as it turns it, as packed RGB.
std::string ffmpeg_frame(const test::TempDir& dir, const std::string& clip, const char* seconds) {
    const std::string raw = dir / "reference.rgb";
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y"};
    if (seconds != nullptr) command.insert(command.end(), {"-ss", seconds});
    command.insert(command.end(), {"-i", clip, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
    EXPECT_TRUE(test::run_tool(command));
    return test::read_file(raw);
}

TEST(FilmPoster, EachContainerAndCodecGivesTheFrameFfmpegShowsAtOneSecond) {
    test::TempDir dir;
    for (const FilmCase& film : films) {
        SCOPED_TRACE(film.name);
        const std::string clip = dir / film.name;
        ASSERT_TRUE(make_clip(clip, film.seconds, film.encoder));
        if (film.turned) turn_quarter_clockwise(clip);
        Image poster;
        SampleBuffer file_buffer;
        try {
            decode_picture(clip, film.name, poster, file_buffer);
        } catch (const ImagingError& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        EXPECT_EQ(file_buffer.capacity(), 0u) << "a film is never read whole";
        ASSERT_EQ(poster.width, film.width);
        ASSERT_EQ(poster.height, film.height);
        ASSERT_EQ(poster.layout, PixelLayout::rgb8);
        const bool short_film = film.seconds < 1;
        const std::string same_time = ffmpeg_frame(dir, clip, short_film ? nullptr : "1");
        ASSERT_EQ(same_time.size(), poster.byte_size());
        const Difference same = difference(poster, same_time);
        EXPECT_LT(same.mean, 1.0);
        EXPECT_LT(same.far_share, 0.005);
        // The frame before differs by more than that: the tolerance tells frames apart.
        const Difference before = difference(poster, ffmpeg_frame(dir, clip, short_film ? "0.04" : "0.96"));
        EXPECT_GT(before.mean, same.mean + 2) << "same " << same.mean << ", next " << before.mean;
    }
}

// A film is read in pieces through the descriptor: a gigabyte of film (most of it a sparse tail
// the demuxer never needs) becomes a thumbnail without its bytes being kept.
TEST(FilmPoster, AFilmIsDecodedThroughItsDescriptorWithoutBeingReadWhole) {
    test::TempDir dir;
    const std::string clip = dir / "long.mp4";
    ASSERT_TRUE(make_clip(clip, 2, {"-c:v", "libx264", "-movflags", "+faststart"}));
    fs::resize_file(clip, std::uintmax_t(1) << 30);
    const int fd = ::open(clip.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const RenditionRequest request{100, 65};
    {
        const MadePicture made = make_renditions(fd, std::uint64_t(1) << 30, "long.mp4", std::span(&request, 1));
        EXPECT_TRUE(made.streamed);
        EXPECT_TRUE(made.file_bytes().empty());
        ASSERT_EQ(made.renditions.size(), 1u);
        EXPECT_GT(made.renditions[0].size, 0u);
    }
    // The copy is made from the same descriptor, from its start: the decoder read at offsets.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);
}

// What the user reads of a film that cannot become a thumbnail: one whole line, the container's
// name once, FFmpeg's own words in brackets.
TEST(FilmPoster, DamagedFilmsAndFilmsWithoutVideoAreReportedInOneLine) {
    test::Gallery g;
    const std::string whole = g.root / "whole.mp4";
    ASSERT_TRUE(make_clip(whole, 2, {"-c:v", "libx264"}));  // the index (moov) at the end, as ffmpeg writes it
    const std::string film = test::read_file(whole);
    test::write_file(g.in_source("cut.mp4"), film.substr(0, film.size() / 2));
    ASSERT_TRUE(test::run_tool(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", g.in_source("sound.mp4")}));
    ASSERT_TRUE(
        make_clip(g.in_source("misnamed.mp4"), 1, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-f", "webm"}));
    test::write_file(g.in_source("empty.mov"), "");
    // The sample entries of videos FFmpeg 5.1 has no codec for, as newer phones and cameras write
    // them: an H.264 film with its sample entry renamed.
    for (const char* entry : {"vvc1", "dav1", "zzzz"}) {
        std::string renamed = film;
        const auto at = renamed.find("avc1", renamed.find("stsd"));
        ASSERT_NE(at, std::string::npos);
        renamed.replace(at, 4, entry);
        test::write_file(g.in_source(std::string(entry) + ".mp4"), renamed);
    }

    const test::CliRun run = g.run({"--no-progress"});
    EXPECT_EQ(run.exit_status, 1);
    const std::map<std::string, std::string> reasons = {
        {"cut.mp4",
         "MP4: cannot read the film's header: the file is damaged or is not a film of this kind (moov atom not found)"},
        {"sound.mp4", "MP4: the file holds no video, only sound or other data"},
        {"misnamed.mp4", "MP4: not an MP4 or QuickTime film (it does not begin with one of their boxes)"},
        {"empty.mov", "MOV: not an MP4 or QuickTime film (it does not begin with one of their boxes)"},
        {"vvc1.mp4", "MP4: a film in VVC (sample entry vvc1), which Mosaiko does not read (it reads H.264, HEVC, VP8, "
                     "VP9, AV1, MPEG-4 Part 2, Motion JPEG, ProRes and H.263)"},
        {"dav1.mp4", "MP4: a film in Dolby Vision's AV1 (sample entry dav1), which Mosaiko does not read (it reads "
                     "H.264, HEVC, VP8, VP9, AV1, MPEG-4 Part 2, Motion JPEG, ProRes and H.263)"},
        {"zzzz.mp4", "MP4: a film whose video FFmpeg does not know (sample entry zzzz), which Mosaiko does not read "
                     "(it reads H.264, HEVC, VP8, VP9, AV1, MPEG-4 Part 2, Motion JPEG, ProRes and H.263)"},
    };
    std::vector<std::string> expected;
    for (const auto& [name, reason] : reasons)
        expected.push_back("mosaiko-cli: entry " + quoted_path(g.in_source(name)) +
                           ": cannot decode the picture: " + reason);
    std::vector<std::string> lines = test::lines_of(run.err);
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// A phone's export: HEIC stills, each with its Live Photo clip of the same stem, a video and a
// screenshot. Every entry is copied byte for byte, the page is whole, and each Live Photo's
// thumbnail is its still's (3:2), never its clip's (4:3), whichever the folder lists first.
TEST(FilmPoster, APhoneExportMakesAWholeGalleryWithEachStillLeadingItsClip) {
    test::Gallery g;
    const std::string png = g.root / "still.png";
    ASSERT_TRUE(test::convert({"-size", "60x40", "gradient:orange-navy", "-depth", "8", "PNG24:" + png}));
    const std::string heic = g.root / "still.heic", clip = g.root / "clip.mov";
    ASSERT_TRUE(test::run_tool({"heif-enc", "-q", "60", png, "-o", heic}));
    ASSERT_TRUE(
        make_clip(clip, 1.5, {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"}, "64x48"));
    // Written in both orders, so that folders listed by creation, either way, or by hash mix them.
    constexpr int live_photos = 6;
    for (int i = 1; i <= live_photos; ++i) {
        const std::string stem = "IMG_000" + std::to_string(i);
        const std::string first = i % 2 ? ".HEIC" : ".MOV", second = i % 2 ? ".MOV" : ".HEIC";
        fs::copy_file(first == ".HEIC" ? heic : clip, g.in_source(stem + first));
        fs::copy_file(second == ".HEIC" ? heic : clip, g.in_source(stem + second));
    }
    ASSERT_TRUE(make_clip(g.in_source("VID_0007.MP4"), 2, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, "48x64"));
    test::write_png(g.in_source("Screenshot.png"), test::pattern(30, 60, 3));

    const test::CliRun run = g.run({"--no-progress", "--thumbnail-size", "60", "--update"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "mosaiko-cli: update: 14 entries made, 0 up to date\n");
    const std::string page = g.page();
    EXPECT_TRUE(page.ends_with("</body></html>\n"));
    for (const std::string& name : test::listing_order(g.source)) {
        SCOPED_TRACE(name);
        EXPECT_NE(page.find("<a href=\"img/" + name + "\">"), std::string::npos);
        EXPECT_EQ(test::read_file(g.copy(name)), test::read_file(g.in_source(name)));
    }
    for (int i = 1; i <= live_photos; ++i)
        EXPECT_EQ(test::webp_size(g.thumbnail("IMG_000" + std::to_string(i))), (test::WebPSize{60, 40})) << i;
    EXPECT_EQ(test::webp_size(g.thumbnail("VID_0007")), (test::WebPSize{45, 60}));
    EXPECT_EQ(test::webp_size(g.thumbnail("Screenshot")), (test::WebPSize{30, 60}));

    // The content hashes recorded for the films are those of the bytes copied: an update run
    // finds nothing to make again.
    const test::CliRun update = g.run({"--no-progress", "--thumbnail-size", "60", "--update"});
    EXPECT_EQ(update.exit_status, 0) << update.err;
    EXPECT_EQ(update.err, "mosaiko-cli: update: 0 entries made, 14 up to date\n");
    EXPECT_EQ(update.out.find("File {"), std::string::npos) << update.out;
}

// mosaiko-cli loads the film library (in the private library folder reached from its own folder
// through "..") only when a film turns up: a copy of the program without it makes a gallery of pictures as usual, and reports each
// film in one line that names the library's file and the loader's reason.
TEST(FilmPoster, WithoutTheFilmLibraryPicturesAreMadeAndEachFilmNamesTheMissingLibrary) {
    test::Gallery g;
    fs::create_directory(g.root / "bin");
    const std::string program = g.root / "bin/mosaiko-cli";
    fs::copy_file(MOSAIKO_CLI, program);
    test::write_png(g.in_source("still.png"), test::pattern(30, 20, 3));

    const test::CliRun pictures =
        test::run_program(program, {"--no-progress", "--thumbnail-size", "30", g.source, g.destination});
    EXPECT_EQ(pictures.exit_status, 0) << pictures.err;
    EXPECT_EQ(pictures.err, "");
    EXPECT_EQ(test::webp_size(g.thumbnail("still")), (test::WebPSize{30, 20}));

    ASSERT_TRUE(make_clip(g.in_source("clip.mp4"), 1, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, "64x48"));
    ASSERT_TRUE(make_clip(g.in_source("clip.webm"), 1, {"-c:v", "libvpx-vp9", "-deadline", "realtime"}, "64x48"));
    const test::CliRun films =
        test::run_program(program, {"--no-progress", "--thumbnail-size", "30", g.source, g.destination});
    EXPECT_EQ(films.exit_status, 1);
    const std::string library =
        (fs::path(g.root / "bin") / MOSAIKO_FILM_LIBRARY_FROM_PROGRAM).lexically_normal().string();
    std::vector<std::string> expected;
    for (const auto& [name, format] : {std::pair{"clip.mp4", "MP4"}, std::pair{"clip.webm", "WebM"}})
        expected.push_back("mosaiko-cli: entry " + quoted_path(g.in_source(name)) +
                           ": cannot decode the picture: " + format + ": cannot load the film library: " + library +
                           ": cannot open shared object file: No such file or directory");
    std::vector<std::string> lines = test::lines_of(films.err);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(test::webp_size(g.thumbnail("still")), (test::WebPSize{30, 20}));
}

}  // namespace
}  // namespace mosaiko
