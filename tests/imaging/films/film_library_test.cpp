// mosaiko-cli loads the film library only for films: a run of pictures alone, album site or
// update, never opens it, so that a film library cut short or empty costs the films alone, each
// with one line; and the update record keeps the versions of FFmpeg's libraries apart from the
// pictures', so that other versions of them make only the groups holding a film again.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "files/quoted.h"
#include "gallery/record/update_record.h"
#include "imaging/formats/shared_object_check.h"
#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

// The library mosaiko-cli loads, as the build made it.
std::string built_library() {
    return (fs::path(MOSAIKO_CLI).parent_path() / MOSAIKO_FILM_LIBRARY_FROM_PROGRAM).lexically_normal().string();
}

// A second of ffmpeg's test pattern, H.264 in MP4.
testing::AssertionResult make_clip(const std::string& path) {
    return test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
}

// An environment variable set for the programs a test runs, and put back after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { ::unsetenv(name_); }

private:
    const char* name_;
};

// A copy of mosaiko-cli in a folder of its own, as installed: the viewer's files and the film
// library where it looks for them, beside a source tree of one album and a record of its own.
struct InstalledCopy {
    test::TempDir root;
    std::string program = root / "bin/mosaiko-cli";
    std::string library = (root.path() / "bin" / MOSAIKO_FILM_LIBRARY_FROM_PROGRAM).lexically_normal().string();
    std::string source = root / "source";
    std::string album = root / "source/trip";
    ScopedVariable cache{"XDG_CACHE_HOME", root / "cache"};

    InstalledCopy() {
        fs::create_directories(root / "bin");
        fs::copy_file(MOSAIKO_CLI, program);
        fs::create_directories(fs::path(library).parent_path());
        fs::copy_file(built_library(), library);
        fs::create_directories(root / "share/mosaiko");
        fs::copy(fs::path(MOSAIKO_CLI).parent_path().parent_path() / "share/mosaiko/assets",
                 root / "share/mosaiko/assets");
        fs::create_directories(album);
        test::write_jpeg(album + "/a.jpg", test::pattern(40, 30, 3, 1));
        test::write_png(album + "/b.png", test::pattern(30, 40, 3, 2));
    }
    test::CliRun albums(const std::string& site) const {
        return test::run_program(program, {"--albums", "--no-progress", "--thumbnail-size", "32", source, site});
    }
    test::CliRun update(const std::string& gallery) const {
        fs::create_directories(gallery);
        return test::run_program(program, {"--update", "--no-progress", "--thumbnail-size", "32", album, gallery});
    }
};

// The lines of a run's standard error that do not say how the run ended.
std::vector<std::string> failure_lines(const test::CliRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : test::lines_of(run.err))
        if (!line.starts_with("mosaiko-cli: albums: ") && !line.starts_with("mosaiko-cli: update: "))
            lines.push_back(line);
    return lines;
}

// What a visitor gets of the album: a page whose links all reach files, with each picture's tile.
void expect_album_with(const std::string& site, const std::vector<std::string>& stems) {
    EXPECT_TRUE(test::every_link_reaches_a_file(site));
    const std::vector<std::string> links = test::links_of(test::read_file(site + "/trip/index.html"));
    for (const std::string& stem : stems)
        EXPECT_NE(std::find(links.begin(), links.end(), "prev/" + stem + ".webp"), links.end()) << stem;
}

struct DamagedLibrary {
    const char* name;
    bool empty;  // else the stripped library cut to half, inside its loadable segments
};

class DamagedFilmLibrary : public testing::TestWithParam<DamagedLibrary> {};

// Picture-only album and update runs complete as with a whole library, and again as up to date;
// a film then fails alone, in one line that names the library and what to do.
TEST_P(DamagedFilmLibrary, CostsTheFilmsOnly) {
    InstalledCopy copy;
    if (GetParam().empty) {
        test::write_file(copy.library, "");
    } else {
        ASSERT_TRUE(test::run_tool({"strip", "-o", copy.library, built_library()}));
        const std::string whole = test::read_file(copy.library);
        test::write_file(copy.library, whole.substr(0, whole.size() / 2));
    }
    const std::string site = copy.root / "site", gallery = copy.root / "gallery";
    for (const char* run : {"first", "again"}) {
        SCOPED_TRACE(run);
        const test::CliRun albums = copy.albums(site);
        EXPECT_EQ(albums.exit_status, 0) << albums.err;
        EXPECT_EQ(failure_lines(albums), std::vector<std::string>{});
        expect_album_with(site, {"a", "b"});
        const test::CliRun update = copy.update(gallery);
        EXPECT_EQ(update.exit_status, 0) << update.err;
        EXPECT_EQ(failure_lines(update), std::vector<std::string>{});
        EXPECT_EQ(test::webp_size(gallery + "/prev/a.webp"), (test::WebPSize{32, 24}));
        EXPECT_EQ(test::webp_size(gallery + "/prev/b.webp"), (test::WebPSize{24, 32}));
    }

    ASSERT_TRUE(make_clip(copy.album + "/clip.mp4"));
    const std::string film_fails = "mosaiko-cli: entry " + quoted_path(copy.album + "/clip.mp4") +
                                   ": cannot decode the picture: MP4: cannot load the film library: " + copy.library +
                                   ": the file is cut short: reinstall Mosaiko";
    const test::CliRun albums = copy.albums(site);
    EXPECT_EQ(albums.exit_status, 1);
    EXPECT_EQ(failure_lines(albums), std::vector<std::string>{film_fails});
    expect_album_with(site, {"a", "b"});
    const test::CliRun update = copy.update(gallery);
    EXPECT_EQ(update.exit_status, 1);
    EXPECT_EQ(failure_lines(update), std::vector<std::string>{film_fails});
    EXPECT_NE(update.err.find(" made, 2 up to date\n"), std::string::npos) << update.err;  // the pictures
}

INSTANTIATE_TEST_SUITE_P(FilmLibrary, DamagedFilmLibrary,
                         testing::Values(DamagedLibrary{"CutToHalf", false}, DamagedLibrary{"Empty", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a run loaded FFmpeg's libraries, as the dynamic loader tells under LD_DEBUG=files.
bool loaded_ffmpeg(const test::CliRun& run) { return run.err.find("file=libavformat.so") != std::string::npos; }

// The versions of FFmpeg's libraries as Debian's ffmpeg reports them, in the record's words.
std::string ffmpeg_versions() {
    const std::string report = test::run_program("ffmpeg", {"-version"}).out;
    std::string versions;
    for (const char* library : {"libavformat", "libavcodec", "libswscale"}) {
        std::smatch found;
        EXPECT_TRUE(std::regex_search(report, found, std::regex(std::string(library) + R"( +(\d+)\. *(\d+)\. *(\d+))")))
            << report;
        versions += (versions.empty() ? "" : ", ") + std::string(library) + " " + found[1].str() + "." +
                    found[2].str() + "." + found[3].str();
    }
    return versions;
}

// The thumbnails a run wrote, by stem, from the lines it prints of each file it opens to write.
std::vector<std::string> thumbnails_written(const test::CliRun& run) {
    std::vector<std::string> stems;
    const std::regex written(R"re(path: ".*/prev/([^/"]+)\.webp", read: false, write: true)re");
    for (const std::string& line : test::lines_of(run.out))
        if (std::smatch found; std::regex_search(line, found, written)) stems.push_back(found[1]);
    std::sort(stems.begin(), stems.end());
    stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
    return stems;
}

// The update record of `destination`, in the test's cache folder.
UpdateRecord read_record(const std::string& destination) {
    const std::optional<UpdateRecord> record = decode_update_record(test::read_file(update_record_path(destination)));
    EXPECT_TRUE(record.has_value());
    return record.value_or(UpdateRecord{});
}

// Runs of pictures alone never load FFmpeg's libraries: an album site, an update of a gallery, or
// one whose record held a film that is gone. A film in the source, or in the record of a group
// asked about, loads them, and the record names their versions.
TEST(FilmLibrary, IsLoadedOnlyForAFilmInTheSourceOrInTheRecord) {
    InstalledCopy copy;
    const ScopedVariable debug("LD_DEBUG", "files");
    const std::string site = copy.root / "site", gallery = copy.root / "gallery";
    struct Step {
        const char* what;
        bool film_in_source;
        bool loads;
    };
    const Step steps[] = {
        {"pictures alone", false, false},   {"pictures alone, up to date", false, false},
        {"a film turns up", true, true},    {"the film, up to date", true, true},
        {"the film is gone", false, false}, {"pictures alone again", false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.film_in_source) {
            fs::remove(copy.album + "/clip.mp4");
        } else if (!fs::exists(copy.album + "/clip.mp4")) {
            ASSERT_TRUE(make_clip(copy.album + "/clip.mp4"));
        }
        const test::CliRun update = copy.update(gallery);
        EXPECT_EQ(update.exit_status, 0) << update.err;
        EXPECT_EQ(loaded_ffmpeg(update), step.loads);
        EXPECT_EQ(read_record(gallery).film_versions, step.film_in_source ? ffmpeg_versions() : "");
        const test::CliRun albums = copy.albums(site);
        EXPECT_EQ(albums.exit_status, 0) << albums.err;
        EXPECT_EQ(loaded_ffmpeg(albums), step.loads);
        expect_album_with(site, step.film_in_source ? std::vector<std::string>{"a", "b", "clip"}
                                                    : std::vector<std::string>{"a", "b"});
    }
}

// A record whose films were made by other versions of FFmpeg's libraries is still known: only the
// groups holding a film are made again (a Live Photo's still with them), and the record then
// names the versions of now.
TEST(FilmLibrary, OtherFfmpegVersionsInTheRecordRemakeOnlyTheGroupsHoldingAFilm) {
    InstalledCopy copy;
    test::write_png(copy.album + "/live.png", test::pattern(30, 20, 3, 3));
    ASSERT_TRUE(make_clip(copy.album + "/live.mp4"));
    ASSERT_TRUE(make_clip(copy.album + "/clip.mp4"));
    const std::string gallery = copy.root / "gallery";
    const test::CliRun first = copy.update(gallery);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_EQ(thumbnails_written(first), (std::vector<std::string>{"a", "b", "clip", "live"}));

    UpdateRecord record = read_record(gallery);
    const std::string now = ffmpeg_versions();
    ASSERT_EQ(record.film_versions, now);
    record.film_versions = "libavformat 58.76.100, libavcodec 58.134.100, libswscale 5.9.100";
    test::write_file(update_record_path(gallery), encode_update_record(record));

    const test::CliRun again = copy.update(gallery);
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(thumbnails_written(again), (std::vector<std::string>{"clip", "live"}));
    EXPECT_EQ(
        test::lines_of(again.err),
        (std::vector<std::string>{"mosaiko-cli: update: the record's films were made by other versions (libavformat "
                                  "58.76.100, libavcodec 58.134.100, libswscale 5.9.100); making them again",
                                  "mosaiko-cli: update: 3 entries made, 2 up to date"}));
    EXPECT_EQ(test::webp_size(gallery + "/prev/live.webp"), (test::WebPSize{32, 21}));
    EXPECT_EQ(read_record(gallery).film_versions, now);

    const test::CliRun current = copy.update(gallery);
    EXPECT_EQ(thumbnails_written(current), std::vector<std::string>{});
    EXPECT_EQ(current.err, "mosaiko-cli: update: 0 entries made, 5 up to date\n");
}

// What the loader is spared: a file cut short anywhere its headers or loadable segments lie, or
// no shared library at all. A whole library, with or without its debugging sections, passes; a
// missing file is left to the loader, which names it.
TEST(FilmLibrary, ACutShortLibraryIsRefusedBeforeTheLoaderMapsIt) {
    test::TempDir dir;
    const std::string stripped = dir / "stripped.so";
    ASSERT_TRUE(test::run_tool({"strip", "-o", stripped, built_library()}));
    const std::string whole = test::read_file(stripped);
    struct Case {
        const char* what;
        std::string bytes;
        const char* damage;
    };
    const Case cases[] = {
        {"as built", test::read_file(built_library()), ""},
        {"stripped", whole, ""},
        {"empty", "", "the file is cut short"},
        {"cut inside its ELF header", whole.substr(0, 40), "the file is cut short"},
        {"cut inside its program headers", whole.substr(0, 64 + 56 + 20), "the file is cut short"},
        {"cut to half", whole.substr(0, whole.size() / 2), "the file is cut short"},
        {"a page of text", std::string(4096, 'x'), "the file is not a shared library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "library.so";
        test::write_file(path, c.bytes);
        EXPECT_EQ(shared_object_damage(path), c.damage);
    }
    EXPECT_EQ(shared_object_damage(dir / "missing.so"), "");
}

}  // namespace
}  // namespace mosaiko
