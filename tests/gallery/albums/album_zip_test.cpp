// The albums' downloads (--album-zip): album.zip beside each album's page, read back with Info-ZIP's
// unzip as a visitor's tools read it: exactly the album's own published files, stored, their bytes
// those of the published copies (or display images with --originals none); linked from the page
// with its size; left as it is by an unchanged run, made again when its album changes, removed with
// its album by --prune.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "gallery/albums/album_download.h"
#include "gallery/record/update_record.h"
#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

// The names `unzip` lists in the archive, sorted.
std::vector<std::string> names_in(const std::string& zip) {
    const test::CliRun listed = test::run_program("unzip", {"-Z1", zip});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    std::vector<std::string> names = test::lines_of(listed.out);
    std::sort(names.begin(), names.end());
    return names;
}

// One entry's bytes as `unzip` extracts them.
std::string bytes_of(const std::string& zip, const std::string& name) {
    const test::CliRun extracted = test::run_program("unzip", {"-p", zip, name});
    EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
    return extracted.out;
}

// Whether every entry of the archive is stored as it is, and the archive passes unzip's own test.
bool stored_and_sound(const std::string& zip) {
    const test::CliRun tested = test::run_program("unzip", {"-tq", zip});
    const test::CliRun verbose = test::run_program("unzip", {"-v", zip});
    std::size_t entries = 0, stored = 0;
    for (const std::string& line : test::lines_of(verbose.out)) {
        if (std::regex_search(line, std::regex(R"(^ *[0-9]+ +[A-Za-z:0-9]+ +[0-9]+ )"))) ++entries;
        if (std::regex_search(line, std::regex(R"(^ *[0-9]+ +Stored +)"))) ++stored;
    }
    return tested.exit_status == 0 && entries > 0 && entries == stored;
}

struct Identity {
    ino_t inode = 0;
    std::int64_t modified_ns = -1;
    bool operator==(const Identity&) const = default;
};
Identity identity_of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {status.st_ino, std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

class AlbumZips : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(source + "/trip");
        test::write_jpeg(source + "/home.jpg", test::pattern(40, 30, 3, 1));
        test::write_jpeg(source + "/trip/beach.jpg", test::pattern(48, 32, 3, 2));
        test::write_png(source + "/trip/map.png", test::pattern(30, 40, 3, 3));
    }
    test::CliRun albums(std::vector<std::string> options) {
        options.insert(options.begin(), "--album-zip");
        return test::run_albums(options, source, site);
    }

    test::TempDir root;
    const std::string source = root / "photos";
    const std::string site = root / "site";
};

TEST_F(AlbumZips, HoldExactlyTheAlbumsPublishedOriginals) {
    const test::CliRun run = albums({});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Each album's own pictures; the top album's zip holds none of the trip's.
    EXPECT_EQ(names_in(site + "/album.zip"), (std::vector<std::string>{"home.jpg"}));
    EXPECT_EQ(names_in(site + "/trip/album.zip"), (std::vector<std::string>{"beach.jpg", "map.png"}));
    for (const char* zip : {"/album.zip", "/trip/album.zip"}) EXPECT_TRUE(stored_and_sound(site + zip)) << zip;
    const struct {
        const char* zip;
        const char* name;
        const char* published;
        const char* original;
    } cases[] = {
        {"/album.zip", "home.jpg", "/img/home.jpg", "/home.jpg"},
        {"/trip/album.zip", "beach.jpg", "/trip/img/beach.jpg", "/trip/beach.jpg"},
        {"/trip/album.zip", "map.png", "/trip/img/map.png", "/trip/map.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = bytes_of(site + c.zip, c.name);
        EXPECT_EQ(bytes, test::read_file(site + c.published));
        EXPECT_EQ(bytes, test::read_file(source + c.original));
    }
}

TEST_F(AlbumZips, HoldTheDisplayImagesWhenNoOriginalsArePublished) {
    const test::CliRun run = albums({"--originals", "none"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(fs::exists(site + "/trip/img"));
    EXPECT_EQ(names_in(site + "/trip/album.zip"), (std::vector<std::string>{"beach.jpg", "map.jpg"}));
    EXPECT_TRUE(stored_and_sound(site + "/trip/album.zip"));
    for (const char* stem : {"beach", "map"})
        EXPECT_EQ(bytes_of(site + "/trip/album.zip", stem + std::string(".jpg")),
                  test::read_file(site + "/trip/view/" + stem + ".jpg"))
            << stem;
    // Without display images either, there is nothing to download but thumbnails: no zip, no link.
    const std::string bare = root / "bare";
    const test::CliRun none =
        test::run_albums({"--album-zip", "--originals", "none", "--display-size", "0"}, source, bare);
    ASSERT_EQ(none.exit_status, 0) << none.err;
    EXPECT_FALSE(fs::exists(bare + "/trip/album.zip"));
    EXPECT_EQ(test::read_file(bare + "/trip/index.html").find("album.zip"), std::string::npos);
}

// A Live Photo's still and clip under each choice of originals: the published copies (cleaned of
// their location by no-location), and without originals the still's display image beside the
// clip's copy, which such a site still publishes.
TEST_F(AlbumZips, HoldWhatEachChoiceOfOriginalsPublishes) {
    test::write_jpeg(source + "/trip/live.jpg", test::pattern(40, 30, 3, 6));
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t",
                                "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", source + "/trip/live.mp4"}));
    const struct {
        const char* originals;
        std::vector<std::pair<std::string, std::string>> published;  // name in the zip, file of the site
    } cases[] = {
        {"copy",
         {{"beach.jpg", "img/beach.jpg"},
          {"live.jpg", "img/live.jpg"},
          {"live.mp4", "img/live.mp4"},
          {"map.png", "img/map.png"}}},
        {"no-location",
         {{"beach.jpg", "img/beach.jpg"},
          {"live.jpg", "img/live.jpg"},
          {"live.mp4", "img/live.mp4"},
          {"map.png", "img/map.png"}}},
        {"none",
         {{"beach.jpg", "view/beach.jpg"},
          {"live.jpg", "view/live.jpg"},
          {"live.mp4", "img/live.mp4"},
          {"map.jpg", "view/map.jpg"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.originals);
        const std::string made = root / (std::string("site-") + c.originals);
        const test::CliRun run = test::run_albums({"--album-zip", "--originals", c.originals}, source, made);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string zip = made + "/trip/album.zip";
        std::vector<std::string> names;
        for (const auto& [name, file] : c.published) names.push_back(name);
        EXPECT_EQ(names_in(zip), names);
        for (const auto& [name, file] : c.published)
            EXPECT_EQ(bytes_of(zip, name), test::read_file(made + "/trip/" + file)) << name;
        EXPECT_TRUE(stored_and_sound(zip));
        // The page counts the Live Photo as the one picture it shows.
        EXPECT_NE(test::read_file(made + "/trip/index.html").find("Download all (3 pictures, "), std::string::npos);
    }
}

TEST_F(AlbumZips, AreLinkedFromTheirPageWithTheirSize) {
    ASSERT_EQ(albums({}).exit_status, 0);
    const std::string page = test::read_file(site + "/trip/index.html");
    std::smatch link;
    ASSERT_TRUE(std::regex_search(
        page, link,
        std::regex(
            R"re(<a href="album\.zip" download="trip\.zip">Download all \(2 pictures, ([0-9.]+) (B|KB)\)</a>)re")))
        << page;
    // The size as a file manager shows it, in thousands of bytes, from the file itself.
    const std::uintmax_t bytes = fs::file_size(site + "/trip/album.zip");
    char expected[32];
    if (bytes < 1000)
        std::snprintf(expected, sizeof expected, "%ju B", bytes);
    else
        std::snprintf(expected, sizeof expected, bytes < 9950 ? "%.1f KB" : "%.0f KB", double(bytes) / 1000);
    EXPECT_EQ(link[1].str() + " " + link[2].str(), expected);
    EXPECT_TRUE(test::every_link_reaches_a_file(site));
    // In the reader's language, with its decimal mark.
    const std::string german = root / "german";
    ASSERT_EQ(test::run_albums({"--album-zip", "--language", "de"}, source, german).exit_status, 0);
    const std::string seite = test::read_file(german + "/trip/index.html");
    EXPECT_TRUE(std::regex_search(
        seite, std::regex(R"re(download="trip\.zip">Alle herunterladen \(2 Bilder, [0-9]+(,[0-9])? (B|KB)\)</a>)re")))
        << seite;
    // Without the option, no page offers a download.
    const std::string plain = root / "plain";
    ASSERT_EQ(test::run_albums({}, source, plain).exit_status, 0);
    EXPECT_EQ(test::read_file(plain + "/trip/index.html").find("Download all"), std::string::npos);
    EXPECT_FALSE(fs::exists(plain + "/album.zip"));
}

TEST_F(AlbumZips, AreMadeAgainOnlyWhenTheirAlbumOrTheZipChanges) {
    ASSERT_EQ(albums({}).exit_status, 0);
    const Identity top = identity_of(site + "/album.zip");
    const Identity trip = identity_of(site + "/trip/album.zip");
    test::CliRun again = albums({});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.err.find("0 pictures made, 3 up to date"), std::string::npos) << again.err;
    EXPECT_EQ(identity_of(site + "/album.zip"), top);
    EXPECT_EQ(identity_of(site + "/trip/album.zip"), trip);

    // A picture more in the trip: its zip is made again, the top album's stays.
    test::write_jpeg(source + "/trip/cliff.jpg", test::pattern(20, 20, 3, 4));
    again = albums({});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(names_in(site + "/trip/album.zip"), (std::vector<std::string>{"beach.jpg", "cliff.jpg", "map.png"}));
    EXPECT_EQ(bytes_of(site + "/trip/album.zip", "cliff.jpg"), test::read_file(source + "/trip/cliff.jpg"));
    EXPECT_NE(identity_of(site + "/trip/album.zip"), trip);
    EXPECT_EQ(identity_of(site + "/album.zip"), top);

    // A picture changed in place, and a zip spoilt by hand: both made again, whole.
    test::write_jpeg(source + "/trip/beach.jpg", test::pattern(48, 32, 3, 9));
    test::write_file(site + "/album.zip", "not a zip");
    again = albums({});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(bytes_of(site + "/trip/album.zip", "beach.jpg"), test::read_file(source + "/trip/beach.jpg"));
    EXPECT_EQ(names_in(site + "/album.zip"), (std::vector<std::string>{"home.jpg"}));
    EXPECT_TRUE(stored_and_sound(site + "/album.zip"));
}

TEST_F(AlbumZips, GoWithTheirAlbumOnPrune) {
    ASSERT_EQ(albums({}).exit_status, 0);
    fs::remove_all(source + "/trip");
    const test::CliRun pruned = albums({"--prune"});
    ASSERT_EQ(pruned.exit_status, 0) << pruned.err;
    EXPECT_FALSE(fs::exists(site + "/trip"));
    EXPECT_TRUE(fs::exists(site + "/album.zip"));
    // A site that no longer gives downloads loses them on its next prune, and only with one.
    ASSERT_EQ(test::run_albums({}, source, site).exit_status, 0);
    EXPECT_TRUE(fs::exists(site + "/album.zip"));
    ASSERT_EQ(test::run_albums({"--prune"}, source, site).exit_status, 0);
    EXPECT_FALSE(fs::exists(site + "/album.zip"));
    EXPECT_TRUE(fs::exists(site + "/index.html"));
}

TEST_F(AlbumZips, NeverMeetAnAlbumOrALinkInTheirPlace) {
    // An album named like the download gets a folder of its own name and keeps it.
    fs::create_directories(source + "/album.zip");
    test::write_jpeg(source + "/album.zip/odd.jpg", test::pattern(20, 20, 3, 5));
    // A link planted where the trip's zip goes is never written through.
    const std::string elsewhere = root / "elsewhere.zip";
    test::write_file(elsewhere, "someone's file");
    fs::create_directories(site + "/trip");
    fs::create_symlink(elsewhere, site + "/trip/album.zip");
    const test::CliRun run = albums({});
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(run.err.find("trip/album.zip\": something other than a regular file is in its place; its album's page "
                           "offers no download"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test::read_file(elsewhere), "someone's file");
    EXPECT_EQ(test::read_file(site + "/trip/index.html").find("album.zip"), std::string::npos);
    EXPECT_EQ(names_in(site + "/album.zip"), (std::vector<std::string>{"home.jpg"}));
    EXPECT_EQ(names_in(site + "/album.zip_album/album.zip"), (std::vector<std::string>{"odd.jpg"}));
}

TEST(AlbumZipOption, IsRefusedWithoutAlbums) {
    test::TempDir root;
    const test::CliRun run = test::run_cli({"--album-zip", root.folder("source").string(), root / "site"});
    EXPECT_EQ(run.exit_status, 2) << run.err;
    EXPECT_NE(run.err.find("--album-zip: needs --albums"), std::string::npos) << run.err;
}

TEST(AlbumDownloadSize, ReadsAsAFileManagerShowsIt) {
    const struct {
        std::uint64_t bytes;
        const char* shown;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {4249, "4.2 KB"},
        {9949, "9.9 KB"},
        {9950, "10 KB"},
        {48'200'000, "48 MB"},
        {999'499, "999 KB"},
        {999'500, "1.0 MB"},
        {1'300'000'000, "1.3 GB"},
        {5'000'000'000, "5.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(size_text(4249, ","), "4,2 KB");
    EXPECT_EQ(size_text(48'200'000, ","), "48 MB");
}

// The record keeps each zip as written, and a journal's piece for a zip replaces the one of its album,
// as a killed run's finished zips must be known to the next run.
TEST(AlbumZipRecord, KeepsEachZipThroughTheRecordAndTheJournal) {
    UpdateRecord record;
    record.versions = "v";
    record.settings = "s";
    record.zips = {{"", FileStamp{10, 20, 0644, 30, 40, 50}, ContentHash{1, 2}},
                   {"trip/day 1", FileStamp{11, 21, 0600, 31, 41, 51}, ContentHash{3, 4}}};
    const std::optional<UpdateRecord> decoded = decode_update_record(encode_update_record(record));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->zips, record.zips);

    UpdateRecord piece;
    piece.versions = "v";
    piece.settings = "s";
    piece.zips = {{"trip/day 1", FileStamp{12, 22, 0644, 32, 42, 52}, ContentHash{5, 6}}};
    std::optional<UpdateRecord> folded = record;
    ASSERT_TRUE(fold_journal(journal_piece(piece), folded));
    ASSERT_EQ(folded->zips.size(), 2u);
    EXPECT_EQ(folded->zips[0], record.zips[0]);
    EXPECT_EQ(folded->zips[1], piece.zips[0]);
}

}  // namespace
}  // namespace mosaiko
