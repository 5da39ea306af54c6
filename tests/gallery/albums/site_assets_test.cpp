// The viewer's files in an album site: copied from what the build ships into DESTINATION/assets,
// the same bytes as the npm package and our own files; left alone when unchanged; never written
// through a link; only the site's icon without display images; a missing file costs the run its success and says
// which, while every page is still written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

const std::string viewer_source = MOSAIKO_VIEWER_SOURCE;

// Each file of a site's assets folder, and where it comes from in the source tree.
const struct {
    const char* name;
    const char* origin;
} shipped_files[] = {
    {"photoswipe.umd.min.js", "node_modules/photoswipe/dist/umd/photoswipe.umd.min.js"},
    {"photoswipe-lightbox.umd.min.js", "node_modules/photoswipe/dist/umd/photoswipe-lightbox.umd.min.js"},
    {"photoswipe.css", "node_modules/photoswipe/dist/photoswipe.css"},
    {"LICENSE-photoswipe", "node_modules/photoswipe/LICENSE"},
    {"mosaiko-viewer.js", "mosaiko-viewer.js"},
    {"mosaiko-viewer.css", "mosaiko-viewer.css"},
    {"icon.svg", "../packaging/mosaiko.svg"},
};

// What the viewer's script loads, in order, as the build writes it into the shipped script: the
// core when the viewer first opens.
const std::string viewer_loads =
    "link:photoswipe.css link:mosaiko-viewer.css script:photoswipe-lightbox.umd.min.js core:photoswipe.umd.min.js";

// A file of the source tree as the build ships it: the viewer's script learns what it loads.
std::string as_shipped(const std::string& name, std::string text) {
    if (name != "mosaiko-viewer.js") return text;
    const std::string mark = "@MOSAIKO_VIEWER_LOADS@";
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), viewer_loads);
    return text;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Fills `folder` with the viewer's files as the build ships them, but for our script, which holds
// `script` instead.
void ship_with_script(const std::string& folder, const std::string& script) {
    fs::create_directories(folder);
    for (const auto& file : shipped_files)
        if (std::string(file.name) != "mosaiko-viewer.js")
            fs::copy_file(viewer_source + "/" + file.origin, folder + "/" + file.name);
    test::write_file(folder + "/mosaiko-viewer.js", script);
}

class SiteAssets : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(source + "/2024/Beach");
        ASSERT_TRUE(test::convert({"-size", "64x48", "gradient:navy-orange", source + "/2024/Beach/sea.jpg"}));
    }
    void TearDown() override { ::unsetenv("MOSAIKO_ASSETS_DIR"); }

    test::CliRun albums(std::vector<std::string> options = {}) {
        return test::run_albums(options, source, destination);
    }

    test::TempDir root;
    const std::string source = root / "photos";
    const std::string destination = root / "site";
};

TEST_F(SiteAssets, AreTheShippedFilesInTheSitesTopFolderAndStayUntouched) {
    const test::CliRun run = albums();
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::vector<std::string> expected;
    for (const auto& file : shipped_files) {
        expected.push_back(file.name);
        EXPECT_EQ(test::read_file(destination + "/assets/" + file.name),
                  as_shipped(file.name, test::read_file(viewer_source + "/" + file.origin)))
            << file.name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(destination + "/assets"), expected);
    // The page two albums down finds them two folders up.
    const std::string page = test::read_file(destination + "/2024/Beach/index.html");
    EXPECT_NE(page.find("<script src=\"../../assets/mosaiko-viewer.js\" "), std::string::npos);

    struct stat before {};
    struct stat after {};
    ASSERT_EQ(::stat((destination + "/assets/photoswipe.umd.min.js").c_str(), &before), 0);
    ::usleep(20000);
    const test::CliRun again = albums();
    ASSERT_EQ(again.exit_status, 0) << again.err;
    ASSERT_EQ(::stat((destination + "/assets/photoswipe.umd.min.js").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(SiteAssets, OnlyTheIconWithoutDisplayImages) {
    const test::CliRun run = albums({"--display-size", "0"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(names_in(destination + "/assets"), std::vector<std::string>{"icon.svg"});
    EXPECT_EQ(test::read_file(destination + "/assets/icon.svg"),
              test::read_file(viewer_source + "/../packaging/mosaiko.svg"));
    EXPECT_EQ(test::read_file(destination + "/index.html").find("<script"), std::string::npos);
}

TEST_F(SiteAssets, AnAssetsFolderThatIsALinkIsNotWrittenThrough) {
    const std::string elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(destination);
    fs::create_directory_symlink(elsewhere, destination + "/assets");
    const test::CliRun run = albums();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("cannot use the folder \"" + destination +
                           "/assets\": it is a symbolic link, and nothing of the site is written through one"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::exists(destination + "/2024/Beach/index.html"));
}

TEST_F(SiteAssets, AMissingShippedFileIsNamedAndThePagesAreStillWritten) {
    const std::string shipped = root / "shipped";
    fs::create_directories(shipped);
    for (const auto& file : shipped_files)
        if (std::string(file.name) != "mosaiko-viewer.js")
            fs::copy_file(viewer_source + "/" + file.origin, shipped + "/" + file.name);
    ::setenv("MOSAIKO_ASSETS_DIR", shipped.c_str(), 1);
    const test::CliRun run = albums();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("cannot read the viewer's file \"" + shipped +
                           "/mosaiko-viewer.js\": No such file or directory; "
                           "the pages open pictures without the viewer"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(destination + "/index.html"));
    EXPECT_TRUE(fs::exists(destination + "/2024/Beach/index.html"));
    EXPECT_TRUE(fs::exists(destination + "/2024/Beach/view/sea.jpg"));
}

// MOSAIKO_ASSETS_DIR names the viewer's files for a run. A relative name would be read from
// whatever folder the run starts in, whose script every page would then run: it is refused in one
// line, and the pages are written without the viewer.
TEST_F(SiteAssets, ARelativeAssetsFolderIsRefusedAndNoneOfItsFilesIsShipped) {
    const std::string working = root / "work";
    ship_with_script(working + "/planted", "alert('planted');\n");
    const test::CliRun run = test::run_program("env", {"-C", working, "MOSAIKO_ASSETS_DIR=planted", MOSAIKO_CLI,
                                                       "--albums", "--no-progress", source, destination});
    EXPECT_EQ(run.exit_status, 1);
    const std::string refusal =
        "mosaiko-cli: cannot use the viewer's files from MOSAIKO_ASSETS_DIR \"planted\": it is a relative path, read "
        "from whatever folder the program is started in; it must begin with \"/\"; the pages open pictures without "
        "the viewer\n";
    EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("MOSAIKO_ASSETS_DIR"), run.err.rfind("MOSAIKO_ASSETS_DIR")) << run.err;
    EXPECT_TRUE(!fs::exists(destination + "/assets") || fs::is_empty(destination + "/assets"));
    EXPECT_TRUE(fs::exists(destination + "/index.html"));
    EXPECT_TRUE(fs::exists(destination + "/2024/Beach/index.html"));
    EXPECT_TRUE(fs::exists(destination + "/2024/Beach/view/sea.jpg"));
}

TEST_F(SiteAssets, AnAbsoluteAssetsFolderIsShipped) {
    const std::string chosen = root / "chosen";
    ship_with_script(chosen, "// the chosen viewer\n");
    ::setenv("MOSAIKO_ASSETS_DIR", chosen.c_str(), 1);
    const test::CliRun run = albums();
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(test::read_file(destination + "/assets/mosaiko-viewer.js"), "// the chosen viewer\n");
    EXPECT_EQ(test::read_file(destination + "/assets/photoswipe.css"),
              test::read_file(viewer_source + "/node_modules/photoswipe/dist/photoswipe.css"));
}

// A site whose viewer is not the installed one says so, once.
TEST_F(SiteAssets, AnAbsoluteAssetsFolderIsNotedOnce) {
    const std::string chosen = root / "chosen";
    ship_with_script(chosen, "// the chosen viewer\n");
    ::setenv("MOSAIKO_ASSETS_DIR", chosen.c_str(), 1);
    const test::CliRun run = albums();
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(
        test::with_run_time_masked(run.err),
        "mosaiko-cli: the viewer's files come from MOSAIKO_ASSETS_DIR \"" + chosen +
            "\", not from the installed ones\nmosaiko-cli: albums: 1 picture made, 0 up to date (1 picture, 0 films, "
            "in 3 albums; 0 files left out; … s)\n");
}

}  // namespace
}  // namespace mosaiko
