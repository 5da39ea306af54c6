// An album site with albums' own words (album.md) and the top page's --title, read back from
// the made pages as a visitor sees them: each album's title on its tile, its page and the
// breadcrumbs below it, its text on its page and first words on its tile, the cover it chooses
// (or its first picture when the one it names is not there, with a note naming its album.md);
// the file itself neither published nor counted as left out, and never read through a link out of
// the source folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

struct AlbumTileSeen {
    std::string cover;  // the cover's src, as written
    std::string name;
    std::string summary;
    std::string count;
};

// The album tiles of `page` by the folder each links.
std::map<std::string, AlbumTileSeen> album_tiles(const std::string& page) {
    static const std::regex tile(
        R"re(<a class="album" href="([^"/]+)/index\.html">(?:<img class="cover" src="([^"]*)"[^>]*>|<span class="cover"></span>)<span class="name">([^<]*)</span>(?:<span class="summary">([^<]*)</span>)?<span class="count">([^<]*)</span></a>)re");
    std::map<std::string, AlbumTileSeen> tiles;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tile); it != std::sregex_iterator(); ++it)
        tiles[(*it)[1]] = {(*it)[2], (*it)[3], (*it)[4], (*it)[5]};
    return tiles;
}

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "(no " + from + ")";
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start + from.size(), end - start - from.size());
}

void set_modified(const std::string& path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class AlbumTextSite : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        for (const char* album : {"Trip/Inner", "Lost", "Pair", "Linked", "Latin"})
            fs::create_directories(fs::path(source) / album);
        unsigned seed = 1;
        // Undated pictures take their place by their files' times: the earlier the name, the older.
        for (const char* name :
             {"a.jpg", "Trip/b.jpg", "Trip/c.jpg", "Trip/Inner/d.jpg", "Trip/Inner/e.jpg", "Lost/f.jpg", "Lost/g.jpg",
              "Pair/g.jpg", "Pair/h.jpg", "Linked/j.jpg", "Latin/k.jpg"}) {
            test::write_jpeg(source + "/" + name, test::pattern(32, 24, 3, seed));
            set_modified(source + "/" + name, 1600000000 + 60 * seed++);
        }
        // A RAW file's JPEG beside it would do the same: one group, one tile, shown by its JPEG.
        test::write_png(source + "/Pair/h.png", test::pattern(32, 24, 3, 99));
        test::write_file(source + "/album.md", "# From album.md\n");
        test::write_file(source + "/Trip/album.md",
                         "# Summer in Brittany\ncover: Inner/e.jpg\n\nWe drove *along* the coast.\n\nThen home.\n");
        test::write_file(source + "/Trip/notes.txt", "not a picture\n");
        test::write_file(source + "/Lost/album.md", "cover: missing.jpg\n");
        test::write_file(source + "/Pair/album.md", "cover: h.png\n");
        // A link out of the source folder, which a run does not follow unless told to.
        test::write_file(root / "secret.md", "# SECRET TITLE\nsecret words\n");
        fs::create_symlink(root / "secret.md", source + "/Linked/album.md");
        test::write_file(source + "/Latin/album.md", "# Caf\xE9\n");
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    test::TempDir root;
    const std::string source = root / "photos";
    const std::string site = root / "site";
};

TEST_F(AlbumTextSite, AlbumsShowTheirTitlesTextsAndChosenCovers) {
    const test::CliRun run = test::run_albums({}, source, site);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string top = test::read_file(site + "/index.html");
    EXPECT_EQ(between(top, "<title>", "</title>"), "From album.md");
    EXPECT_EQ(between(top, "<h1>", "</h1>"), "From album.md");
    const std::map<std::string, AlbumTileSeen> tiles = album_tiles(top);
    ASSERT_EQ(tiles.size(), 5u) << top;
    EXPECT_EQ(tiles.at("Trip").name, "Summer in Brittany");
    EXPECT_EQ(tiles.at("Trip").summary, "We drove along the coast.");
    EXPECT_EQ(tiles.at("Trip").count, "4 pictures");
    // The cover it names, in the album below it; the first picture would be Trip/b.jpg.
    EXPECT_EQ(tiles.at("Trip").cover, "Trip/Inner/prev/e.webp");
    // It names no picture there: its first picture is its cover.
    EXPECT_EQ(tiles.at("Lost").name, "Lost");
    EXPECT_EQ(tiles.at("Lost").cover, "Lost/prev/f.webp");
    // A picture's other file names its tile.
    EXPECT_EQ(tiles.at("Pair").cover, "Pair/prev/h.webp");
    EXPECT_EQ(tiles.at("Linked").name, "Linked");
    EXPECT_EQ(tiles.at("Latin").name, "Latin");
    EXPECT_EQ(top.find("SECRET"), std::string::npos);
    EXPECT_EQ(test::read_file(site + "/Linked/index.html").find("SECRET"), std::string::npos);

    const std::string trip = test::read_file(site + "/Trip/index.html");
    EXPECT_EQ(between(trip, "<title>", "</title>"), "Summer in Brittany");
    EXPECT_EQ(between(trip, "<h1>", "</h1>"), "Summer in Brittany");
    EXPECT_EQ(between(trip, "<main>\n", "<div class=\"albums\">"),
              "<div class=\"album-text\">\n<p>We drove <em>along</em> the coast.</p>\n<p>Then home.</p>\n</div>\n");
    EXPECT_EQ(between(test::read_file(site + "/Trip/Inner/index.html"), "<nav", "</nav>"),
              " class=\"crumbs\" aria-label=\"Albums above\"><a href=\"../../index.html\">From album.md</a> "
              "<span aria-hidden=\"true\">›</span> <a href=\"../index.html\">Summer in Brittany</a> "
              "<span aria-hidden=\"true\">›</span> ");
    EXPECT_TRUE(test::every_link_reaches_a_file(site));

    // Only notes.txt is left out; no album.md is published.
    EXPECT_NE(run.err.find("; 1 file left out; "), std::string::npos) << run.err;
    for (const auto& entry : fs::recursive_directory_iterator(site))
        EXPECT_NE(entry.path().filename(), "album.md") << entry.path();
    // One note for each album.md that does not give what it was meant to, naming it.
    EXPECT_NE(run.err.find("reading \"" + source + "/Lost/album.md\": its cover \"missing.jpg\" is no picture"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("leaving out \"album.md\": a link to a file outside SOURCE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("leaving out \"" + source + "/Latin/album.md\": it is not UTF-8 text"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Pair/album.md"), std::string::npos) << run.err;
}

TEST_F(AlbumTextSite, TheTitleOptionNamesTheTopPageAsText) {
    const test::CliRun run = test::run_albums({"--title", "Tom & <b>Jerry</b>"}, source, site);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string top = test::read_file(site + "/index.html");
    EXPECT_EQ(between(top, "<title>", "</title>"), "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;");
    EXPECT_EQ(between(top, "<h1>", "</h1>"), "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;");
    EXPECT_EQ(between(test::read_file(site + "/Trip/index.html"), "<a href=\"../index.html\">", "</a>"),
              "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;");
}

TEST_F(AlbumTextSite, TheTitleAndLanguageOptionsAreChecked) {
    const struct {
        std::vector<std::string> options;
        const char* said;
    } refused[] = {
        {{"--language", "it"}, "--language: \"it\" is none of en, de, fr, es"},
        {{"--title", ""}, "--title"},
        {{"--title", "Caf\xE9"}, "is not UTF-8 text"},
    };
    for (const auto& c : refused) {
        const test::CliRun run = test::run_albums(c.options, source, site);
        EXPECT_EQ(run.exit_status, 2) << test::shell_words(c.options);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    for (const char* option : {"--title", "--language"}) {
        const test::CliRun run = test::run_cli({"--no-progress", option, "de", source, root / "plain"});
        EXPECT_EQ(run.exit_status, 2) << option;
        EXPECT_NE(run.err.find(std::string(option) + ": needs --albums"), std::string::npos) << run.err;
    }
    const test::CliRun german = test::run_albums({"--language", "de"}, source, site);
    ASSERT_EQ(german.exit_status, 0) << german.err;
    EXPECT_EQ(between(test::read_file(site + "/index.html"), "<html", ">"), " lang=\"de\"");
}

}  // namespace
}  // namespace mosaiko
