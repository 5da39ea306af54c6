// Code planted around the program never runs: mosaiko-cli loads its film library only from its own
// folder as /proc/self/exe names it, and without /proc no film library at all (never one from the
// working folder or LD_LIBRARY_PATH); libheif loads no plugin from the folders LIBHEIF_PLUGIN_PATH
// names. The pictures are made either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/quoted.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

// Copies the planted library to `path`, making its folders.
void plant_library(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(MOSAIKO_PLANTED_LIBRARY, path, fs::copy_options::overwrite_existing);
}

// `command` in a mount namespace of its own where /proc is an empty folder, so that
// /proc/self/exe cannot be read; as an unprivileged user, too, through a user namespace.
std::vector<std::string> without_proc(const std::vector<std::string>& command) {
    std::vector<std::string> wrapped = {
        "--mount", "--map-root-user", "sh", "-c", "mount -t tmpfs tmpfs /proc && exec \"$@\"", "sh"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

// Whether this system lets a test hide /proc (a container may refuse namespaces).
bool can_hide_proc(std::string& why_not) {
    const test::CliRun probe = test::run_program("unshare", without_proc({"sh", "-c", "! readlink /proc/self/exe"}));
    why_not = probe.err;
    return probe.exit_status == 0;
}

TEST(PlantedLibrary, WithoutProcNoFilmLibraryIsLoadedFromTheWorkingFolderOrTheLibraryPath) {
    std::string why_not;
    if (!can_hide_proc(why_not)) GTEST_SKIP() << "cannot hide /proc here: " << why_not;
    test::Gallery g;
    test::write_png(g.in_source("still.png"), test::pattern(30, 20, 3));
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", g.in_source("clip.mp4")}));
    // The library's path from the program's folder, taken from the working folder instead; the
    // same without its way up; its bare name, which dlopen would look up in LD_LIBRARY_PATH.
    const fs::path from_program = MOSAIKO_FILM_LIBRARY_FROM_PROGRAM;
    const fs::path working = g.root / "work";
    fs::path below;
    for (const fs::path& part : from_program)
        if (part != "..") below /= part;
    for (const fs::path& planted : {working / from_program, working / below, working / from_program.filename()})
        plant_library(planted.lexically_normal());
    const std::string marker = g.root / "marker";

    const test::CliRun run = test::run_program(
        // LeakSanitizer cannot work without /proc: the sanitizer builds run the program without it.
        "unshare", without_proc({"env", "-C", working.string(), "ASAN_OPTIONS=detect_leaks=0",
                                 "LD_LIBRARY_PATH=" + working.string(), "MOSAIKO_PLANTED_MARKER=" + marker, MOSAIKO_CLI,
                                 "--no-progress", "--thumbnail-size", "30", g.source, g.destination}));
    EXPECT_FALSE(fs::exists(marker)) << "a planted film library was loaded";
    EXPECT_EQ(run.exit_status, 1);
    // The sanitizer builds' own warnings ("==PID==…": no executable name without /proc) aside.
    std::string err;
    for (const std::string& line : test::lines_of(run.err))
        if (!line.starts_with("==")) err += line + "\n";
    EXPECT_EQ(err, "mosaiko-cli: entry " + quoted_path(g.in_source("clip.mp4")) +
                       ": cannot decode the picture: MP4: cannot load the film library: the program's own folder "
                       "is unknown (/proc/self/exe cannot be read)\n");
    EXPECT_EQ(test::webp_size(g.thumbnail("still")), (test::WebPSize{30, 20}));
}

// A plain gallery and an album site over a HEIC, with LIBHEIF_PLUGIN_PATH naming a folder of
// plugins that holds the planted library.
class HeifPluginPath : public testing::TestWithParam<bool> {};

TEST_P(HeifPluginPath, IsNotFollowedAndTheHeicIsMade) {
    const bool albums = GetParam();
    test::Gallery g;
    const std::string png = g.root / "still.png";
    ASSERT_TRUE(test::convert({"-size", "60x40", "gradient:orange-navy", "-depth", "8", "PNG24:" + png}));
    ASSERT_TRUE(test::run_tool({"heif-enc", "-q", "60", png, "-o", g.in_source("still.heic")}));
    const fs::path plugins = g.root / "plugins";
    plant_library(plugins / "libheif-planted.so");
    const std::string marker = g.root / "marker";

    std::vector<std::string> command = {"env",
                                        "LIBHEIF_PLUGIN_PATH=" + plugins.string(),
                                        "MOSAIKO_PLANTED_MARKER=" + marker,
                                        "XDG_CACHE_HOME=" + (g.root / "cache"),
                                        MOSAIKO_CLI,
                                        "--no-progress",
                                        "--thumbnail-size",
                                        "60"};
    if (albums) command.push_back("--albums");
    command.insert(command.end(), {g.source, g.destination});
    const test::CliRun run = test::run_program(command[0], {command.begin() + 1, command.end()});
    EXPECT_FALSE(fs::exists(marker)) << "libheif loaded the planted plugin";
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(test::with_run_time_masked(run.err),
              albums
                  ? "mosaiko-cli: albums: 1 picture made, 0 up to date (1 picture, 0 films, in 1 album; 0 files left "
                    "out; … s)\n"
                  : "");
    EXPECT_EQ(test::webp_size(g.thumbnail("still")), (test::WebPSize{60, 40}));
}

INSTANTIATE_TEST_SUITE_P(PlantedLibrary, HeifPluginPath, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Albums" : "Plain"; });

}  // namespace
}  // namespace mosaiko
