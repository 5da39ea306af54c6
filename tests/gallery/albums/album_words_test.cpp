// A picture's own words, its time of day and a film's length on the album page: written as text
// into the viewer's data and the tile's alt text, kept in the record so that a page made again
// from it without decoding says the same, and a film's tile marked with its length.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "gallery/albums/album_page.h"
#include "gallery/record/update_record.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

PictureTile viewed_tile(const std::string& name) {
    PictureTile tile;
    tile.copy_path = "img/" + name;
    tile.thumbnail_path = "prev/x.webp";
    tile.width = 64;
    tile.height = 48;
    tile.file_name = name;
    tile.view_path = "view/x.jpg";
    tile.view_width = 640;
    tile.view_height = 480;
    return tile;
}

std::string tiles_of(const PictureTile& tile) {
    AlbumPage page;
    page.name = "Album";
    page.pictures = {tile};
    const std::string html = album_page_html(page, "");
    const std::size_t start = html.find("<div class=\"pictures\">\n") + 23;
    return html.substr(start, html.find("\n</div>", start) - start);
}

TEST(AlbumWords, GoIntoTheViewersDataAndTheAltTextAsText) {
    PictureTile photo = viewed_tile("a.jpg");
    photo.title = "Tom & \"Jerry\"";
    photo.description = "<img src=x onerror=alert(1)> 'it'";
    photo.taken_date = "2024-06-01";
    photo.taken_time = "14:03:05";
    EXPECT_EQ(tiles_of(photo),
              "<a href=\"view/x.jpg\" data-pswp-width=\"640\" data-pswp-height=\"480\" data-name=\"a.jpg\" "
              "data-title=\"Tom &amp; &quot;Jerry&quot;\" "
              "data-description=\"&lt;img src=x onerror=alert(1)&gt; &#39;it&#39;\" data-date=\"2024-06-01\" "
              "data-time=\"14:03:05\" data-original=\"img/a.jpg\"><img src=\"prev/x.webp\" width=\"64\" height=\"48\" "
              "loading=\"eager\" decoding=\"async\" alt=\"Tom &amp; &quot;Jerry&quot;\"></a>");
    // Without a title the description names the tile; without either, the file name.
    photo.title.clear();
    EXPECT_NE(tiles_of(photo).find("alt=\"&lt;img src=x onerror=alert(1)&gt; &#39;it&#39;\""), std::string::npos);
    photo.description.clear();
    EXPECT_NE(tiles_of(photo).find("alt=\"a.jpg\""), std::string::npos);
}

TEST(AlbumWords, AFilmsTileSaysItIsAFilmAndHowLongItRuns) {
    PictureTile film = viewed_tile("clip.mp4");
    film.film_types = "video/mp4";
    film.film_length = "1:02:10";
    film.title = "Waves";
    const std::string html = tiles_of(film);
    EXPECT_NE(html.find("alt=\"Waves, film, 1:02:10\"><span class=\"film-mark\" aria-hidden=\"true\">"
                        "<span class=\"play\">\u25B6\uFE0E</span> 1:02:10</span></a>"),
              std::string::npos)
        << html;
    // Even a tile the viewer does not open (no display image) is marked.
    film.view_path.clear();
    EXPECT_NE(tiles_of(film).find("<span class=\"film-mark\""), std::string::npos);
}

TEST(AlbumWords, SurviveTheRecord) {
    UpdateRecord record;
    record.versions = "v";
    RecordedGroup group;
    group.members.push_back({"a.jpg", {}, {}});
    group.facts.title = "Tom & Jerry";
    group.facts.description = std::string("two\nlines \xE2\x80\xAE");
    group.facts.duration_ms = 3730000;
    record.groups.push_back(group);
    group.members[0].name = "b.jpg";
    group.facts = {};
    record.groups.push_back(group);
    const std::optional<UpdateRecord> read = decode_update_record(encode_update_record(record));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, record);
}

// A site made again from its record, no picture decoded, has the same captions, dates and film
// lengths: what the record keeps is what the page needs.
TEST(AlbumWordsFromTheRecord, AreTheSameOnAPageMadeWithoutDecoding) {
    const test::TempDir root;
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    fs::create_directories(root / "src");
    ASSERT_TRUE(test::convert({"-size", "48x32", "gradient:steelblue-wheat", root / "src/a.jpg"}));
    ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=A & B",
                                "-IPTC:Caption-Abstract=<words>", "-DateTimeOriginal=2024:06:01 14:03:05",
                                root / "src/a.jpg"}));
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=64x48:rate=10:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                "-metadata", "creation_time=2024-06-01T10:30:00Z", root / "src/clip.mp4"}));
    const std::vector<std::string> arguments = {"--albums", "--no-progress", root / "src", root / "site"};
    const test::CliRun made = test::run_cli(arguments);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::string page = test::read_file(root / "site/index.html");
    for (const char* expected : {"data-title=\"A &amp; B\"", "data-description=\"&lt;words&gt;\"",
                                 "data-time=\"14:03:05\"", "data-time=\"10:30:00\"", "alt=\"clip.mp4, film, 0:04\""})
        EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    fs::remove(root / "site/index.html");
    const test::CliRun again = test::run_cli(arguments);
    EXPECT_EQ(
        test::with_run_time_masked(again.err),
        "mosaiko-cli: albums: 0 pictures made, 2 up to date (2 pictures, 1 film, in 1 album; 0 files left out; … s)\n");
    EXPECT_EQ(test::read_file(root / "site/index.html"), page);
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace mosaiko
