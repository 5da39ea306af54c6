// Films whose header declares more than any camera's: an MP4 of a few kilobytes that declares 40
// tracks of 5,000,000 samples each once took FFmpeg's demuxer 4.6 GB. Such films are refused in one
// line that names what they declare, promptly, and the pictures beside them are made; ordinary
// films still become thumbnails, and what they declare is what ffprobe counts in them; and a film
// past its time is stopped with a line that says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/quoted.h"
#include "imaging/formats/byte_source.h"
#include "imaging/films/film_boxes.h"
#include "imaging/films/film_input.h"
#include "imaging/image.h"
#include "support/file_parts.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"

namespace mosaiko {
namespace {

std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += char(value >> shift & 0xFF);
    return out;
}

using test::iso_box;
// A box with a version and flags.
std::string full_box(const std::string& type, const std::string& payload) {
    return test::iso_full_box(type, 0, payload);
}

struct TrackShape {
    std::uint64_t samples = 1;       // declared by stsz, each of one byte (so no table of sizes)
    std::uint64_t time_entries = 1;  // declared by stts, of which one is written
    bool wide = false;               // 64-bit sizes for trak and stbl
};

// A video track whose sample tables declare what `shape` says and hold next to nothing.
std::string track(const TrackShape& shape) {
    const std::string stsd =
        full_box("stsd", be(1, 4) + iso_box("avc1", std::string(6, '\0') + be(1, 2) + std::string(16, '\0') +
                                                        be(16, 2) + be(16, 2) + std::string(50, '\0')));
    const std::string stts = full_box("stts", be(shape.time_entries, 4) + be(shape.samples, 4) + be(1, 4));
    const std::string stsc = full_box("stsc", be(1, 4) + be(1, 4) + be(shape.samples, 4) + be(1, 4));
    const std::string stsz = full_box("stsz", be(1, 4) + be(shape.samples, 4));
    const std::string stco = full_box("stco", be(1, 4) + be(48, 4));
    const std::string stbl = iso_box("stbl", stsd + stts + stsc + stsz + stco, shape.wide);
    const std::string hdlr = full_box("hdlr", be(0, 4) + "vide" + std::string(12, '\0') + "video" + '\0');
    const std::string mdhd = full_box("mdhd", be(0, 8) + be(25, 4) + be(shape.samples, 4) + be(0x55C4, 2) + be(0, 2));
    const std::string minf = iso_box("minf", full_box("vmhd", std::string(8, '\0')) + stbl);
    const std::string tkhd = full_box("tkhd", be(0, 8) + be(1, 4) + be(0, 4) + be(shape.samples, 4) +
                                                  std::string(52, '\0') + be(16 << 16, 4) + be(16 << 16, 4));
    return iso_box("trak", tkhd + iso_box("mdia", mdhd + hdlr + minf), shape.wide);
}

std::string ftyp_and_mdat() {
    return iso_box("ftyp", "isom" + be(0x200, 4) + "isomavc1") + iso_box("mdat", std::string(16, '\0'));
}

std::string movie_header() {
    return full_box("mvhd", be(0, 8) + be(25, 4) + be(25, 4) + be(0x10000, 4) + std::string(78, '\0'));
}

// A film of `tracks` tracks of `shape`, its moov last, as ffmpeg writes it.
std::string film(int tracks, const TrackShape& shape, bool wide_moov = false) {
    std::string traks;
    for (int i = 0; i < tracks; ++i) traks += track(shape);
    return ftyp_and_mdat() + iso_box("moov", movie_header() + traks, wide_moov);
}

// EBML: an ID as written, then the size as a variable-size integer of 8 bytes.
std::string element(const std::string& id, const std::string& payload) {
    return id + char(0x01) + be(payload.size(), 7) + payload;
}

std::string matroska(int tracks) {
    const std::string header = element("\x1A\x45\xDF\xA3", element("\x42\x82", "matroska"));
    std::string entries;
    for (int i = 0; i < tracks; ++i)
        entries += element("\xAE", element("\xD7", be(i + 1, 1)) + element("\x83", be(1, 1)) +
                                       element("\x86", "V_MPEG4/ISO/AVC") +
                                       element("\xE0", element("\xB0", be(16, 1)) + element("\xBA", be(16, 1))));
    const std::string info = element("\x15\x49\xA9\x66", element("\x2A\xD7\xB1", be(1000000, 3)));
    return header + element("\x18\x53\x80\x67", info + element("\x16\x54\xAE\x6B", entries));
}

const std::string damaged = ": it is damaged or made to exhaust memory";

struct DeclaredCase {
    const char* name;
    std::string file;
    std::string reason;  // after "cannot decode the picture: "
};

std::vector<DeclaredCase> declared_cases() {
    const std::string bomb = film(40, {5'000'000});
    // Cut right after its second track: what can be read is counted, the rest is not.
    const std::size_t two_tracks = ftyp_and_mdat().size() + 8 + movie_header().size() + 2 * track({5'000'000}).size();
    std::string beyond = bomb;
    beyond.replace(ftyp_and_mdat().size(), 4, be(0x7FFFFFF0, 4));  // moov's size, far past the file's end
    std::string to_end = film(3, {400'000});
    to_end.replace(ftyp_and_mdat().size(), 4, be(0, 4));  // moov runs to the end of the file
    return {
        {"forty-tracks.mp4", bomb,
         "MP4: the film declares 200,000,000 samples in 40 tracks, more than Mosaiko reads (1,000,000)" + damaged},
        {"two-hundred-tracks.mov", film(200, {10}),
         "MOV: the film declares 200 tracks, more than Mosaiko reads (16)" + damaged},
        {"cut-header.mp4", bomb.substr(0, two_tracks),
         "MP4: the film declares 10,000,000 samples in 2 tracks, more than Mosaiko reads (1,000,000)" + damaged},
        {"size-beyond-file.mp4", beyond,
         "MP4: the film declares 200,000,000 samples in 40 tracks, more than Mosaiko reads (1,000,000)" + damaged},
        {"wide-sizes.3gp", film(2, {600'000, 1, true}, true),
         "3GP: the film declares 1,200,000 samples in 2 tracks, more than Mosaiko reads (1,000,000)" + damaged},
        {"moov-to-end.mp4", to_end,
         "MP4: the film declares 1,200,000 samples in 3 tracks, more than Mosaiko reads (1,000,000)" + damaged},
        // 10,000,000 time entries of 8 bytes for 10 samples.
        {"long-time-table.mp4", film(1, {10, 10'000'000}),
         "MP4: the film's sample tables would take 77 MiB, more than Mosaiko reads (64 MiB)" + damaged},
        {"forty-tracks.mkv", matroska(40),
         "Matroska: the film declares 40 tracks, more than Mosaiko reads (16)" + damaged},
    };
}

// Each film is refused in its one line, the run ends as soon as the films are read (no film's
// tables are built: a bomb takes seconds and gigabytes otherwise), and the picture and the
// ordinary films beside them are made.
TEST(FilmDeclarations, FilmsDeclaringTooMuchAreRefusedByNameAndTheFolderIsMade) {
    test::Gallery g;
    const std::vector<DeclaredCase> cases = declared_cases();
    for (const DeclaredCase& film : cases) test::write_file(g.in_source(film.name), film.file);
    test::write_png(g.in_source("still.png"), test::pattern(64, 48, 3));
    const std::string clip = "testsrc2=size=64x48:rate=25:duration=1.5";
    ASSERT_TRUE(test::run_tool(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", clip, "-c:v", "libx264", g.in_source("ordinary.mp4")}));
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", clip, "-f", "lavfi", "-i",
                                "sine=duration=1.5", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus",
                                g.in_source("ordinary.webm")}));

    const test::CliRun run = g.run({"--no-progress", "--thumbnail-size", "32"});
    EXPECT_EQ(run.exit_status, 1);
    std::vector<std::string> expected;
    for (const DeclaredCase& film : cases)
        expected.push_back("mosaiko-cli: entry " + quoted_path(g.in_source(film.name)) +
                           ": cannot decode the picture: " + film.reason);
    std::vector<std::string> lines = test::lines_of(run.err);
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(test::webp_size(g.thumbnail("still")), (test::WebPSize{32, 24}));
    EXPECT_EQ(test::webp_size(g.thumbnail("ordinary")), (test::WebPSize{32, 24}));
}

// What an ordinary film declares is what ffprobe counts in it: its tracks and their packets, in
// the sample tables of moov (at the end or at the start) or in the trun of each fragment.
TEST(FilmDeclarations, AnOrdinaryFilmDeclaresThePacketsFfprobeCounts) {
    test::TempDir dir;
    const std::vector<std::vector<std::string>> layouts = {
        {}, {"-movflags", "+faststart"}, {"-movflags", "+frag_keyframe+empty_moov", "-g", "10"}};
    for (const std::vector<std::string>& layout : layouts) {
        SCOPED_TRACE(test::shell_words(layout));
        const std::string clip = dir / "clip.mp4";
        std::vector<std::string> command = {"ffmpeg", "-v",      "error", "-y",
                                            "-f",     "lavfi",   "-i",    "testsrc2=size=64x48:rate=25:duration=3",
                                            "-f",     "lavfi",   "-i",    "sine=duration=3",
                                            "-c:v",   "libx264", "-c:a",  "aac"};
        command.insert(command.end(), layout.begin(), layout.end());
        command.push_back(clip);
        ASSERT_TRUE(test::run_tool(command));
        const test::CliRun probe = test::run_program(
            "/usr/bin/ffprobe",
            {"-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", clip});
        ASSERT_EQ(probe.exit_status, 0) << probe.err;
        std::uint64_t packets = 0, streams = 0;
        for (const std::string& line : test::lines_of(probe.out)) {
            packets += std::stoull(line);
            ++streams;
        }
        const std::string bytes = test::read_file(clip);
        const FilmDeclarations declared = quicktime_declarations(
            ByteSource::of_memory(FileBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
        EXPECT_EQ(declared.tracks, streams);
        EXPECT_EQ(declared.samples, packets);
        EXPECT_FALSE(declared.past_a_limit());
    }
}

// A Matroska film's tracks are ffprobe's streams, and its cue points, which ffmpeg writes after the
// clusters and names in the SeekHead, one for each key frame of the video.
TEST(FilmDeclarations, AnOrdinaryMatroskaFilmDeclaresItsTracksAndItsCuePoints) {
    test::TempDir dir;
    const std::string clip = dir / "clip.mkv";
    ASSERT_TRUE(
        test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=3", "-f",
                        "lavfi", "-i", "sine=duration=3", "-c:v", "libx264", "-g", "25", "-c:a", "libopus", clip}));
    const test::CliRun streams =
        test::run_program("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=index", "-of", "csv=p=0", clip});
    const test::CliRun keys = test::run_program(
        "/usr/bin/ffprobe",
        {"-v", "error", "-select_streams", "v", "-show_entries", "packet=flags", "-of", "csv=p=0", clip});
    ASSERT_EQ(streams.exit_status + keys.exit_status, 0) << streams.err << keys.err;
    const std::vector<std::string> flags = test::lines_of(keys.out);
    const auto key_frames =
        std::count_if(flags.begin(), flags.end(), [](const std::string& f) { return f.starts_with("K"); });
    const std::string bytes = test::read_file(clip);
    const FilmDeclarations declared = matroska_declarations(
        ByteSource::of_memory(FileBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    EXPECT_EQ(declared.tracks, test::lines_of(streams.out).size());
    EXPECT_EQ(declared.samples, std::uint64_t(key_frames));
    EXPECT_FALSE(declared.past_a_limit());
}

// The time limit, given as nothing: the film is stopped at its first read, in a line that says so.
TEST(FilmDeclarations, AFilmPastItsTimeIsStoppedWithTheReason) {
    test::TempDir dir;
    const std::string clip = dir / "clip.mp4";
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=64x48:rate=25:duration=1.5", "-c:v", "libx264", clip}));
    const std::string bytes = test::read_file(clip);
    const FileBytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Image poster;
    decode_film(ByteSource::of_memory(file), FilmContainer::quicktime, poster, std::chrono::seconds(20));
    EXPECT_EQ(poster.width, 64u) << "the same film within its time";
    try {
        decode_film(ByteSource::of_memory(file), FilmContainer::quicktime, poster, std::chrono::seconds(0));
        ADD_FAILURE() << "a film past its time was read";
    } catch (const ImagingError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "reading the film took longer than the 0 s Mosaiko gives a film: it is damaged, "
                  "made to hold up the run, or too slow to decode");
    }
}

}  // namespace
}  // namespace mosaiko
