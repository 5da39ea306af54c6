// What an album page's head tells search engines, link previews and the browser's tab: its
// language, its description (what the album holds at any depth and the days its first and last
// dated picture were taken, unless it has words of its own, escaped as text) and the site's icon,
// linked from every page to the one file in the site's top folder, with or without the viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "gallery/albums/album_page.h"
#include "support/exif_block.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

void write_jpeg(const std::string& path, unsigned seed, const std::string& date) {
    fs::create_directories(fs::path(path).parent_path());
    test::write_jpeg(path, test::pattern(32, 24, 3, seed));
    if (date.empty()) return;
    test::write_file(
        path, test::jpeg_with_exif(test::read_file(path), test::exif_block({}, {{test::date_time_original, date}})));
}

// The value of the first `<meta name="NAME" content="...">`, as written (still escaped), or a note
// that there is none.
std::string meta(const std::string& html, const std::string& name) {
    const std::regex tag("<meta name=\"" + name + "\" content=\"([^\"]*)\">");
    std::smatch found;
    return std::regex_search(html, found, tag) ? found[1].str() : "(no meta " + name + ")";
}

std::string first_match(const std::string& html, const std::string& pattern) {
    std::smatch found;
    return std::regex_search(html, found, std::regex(pattern)) ? found[1].str() : "(none)";
}

class PageHead : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        // Dated across a new year, an undated one among them, and a sub-album dated before both.
        write_jpeg(source + "/Winter/a.jpg", 1, "2023:12:31 23:30:00");
        write_jpeg(source + "/Winter/b.jpg", 2, "2024:01:02 08:00:00");
        write_jpeg(source + "/Winter/c.jpg", 3, "");
        write_jpeg(source + "/Winter/Early/d.jpg", 4, "2023:11:05 12:00:00");
        write_jpeg(source + "/One day/e.jpg", 5, "2024:05:05 09:00:00");
        write_jpeg(source + "/One day/f.jpg", 6, "2024:05:05 17:00:00");
        write_jpeg(source + "/Undated/g.jpg", 7, "");
    }

    test::TempDir root;
    const std::string source = root / "photos";
    const std::string destination = root / "site";
};

TEST_F(PageHead, EveryPageHasItsLanguageADescriptionAndTheSitesIcon) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--display-size", "0"}}) {
        fs::remove_all(destination);
        const test::CliRun run = test::run_albums(options, source, destination);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const struct {
            const char* page;
            const char* description;
            const char* icon;
        } pages[] = {
            {"index.html", "7 pictures, from 2023-11-05 to 2024-05-05", "assets/icon.svg"},
            {"Winter/index.html", "4 pictures, from 2023-11-05 to 2024-01-02", "../assets/icon.svg"},
            {"Winter/Early/index.html", "1 picture, on 2023-11-05", "../../assets/icon.svg"},
            {"One day/index.html", "2 pictures, on 2024-05-05", "../assets/icon.svg"},
            {"Undated/index.html", "1 picture", "../assets/icon.svg"},
        };
        for (const auto& expected : pages) {
            const std::string html = test::read_file(destination + "/" + expected.page);
            const std::string where = std::string(expected.page) + (options.empty() ? "" : " without display images");
            EXPECT_EQ(first_match(html, "<html lang=\"([^\"]*)\">"), "en") << where;
            EXPECT_EQ(meta(html, "description"), expected.description) << where;
            const std::string icon =
                first_match(html, "<link rel=\"icon\" href=\"([^\"]*)\" type=\"image/svg\\+xml\">");
            EXPECT_EQ(icon, expected.icon) << where;
            const fs::path icon_file = fs::path(destination) / expected.page;
            EXPECT_TRUE(fs::is_regular_file(icon_file.parent_path() / icon)) << where;
        }
        EXPECT_EQ(test::read_file(destination + "/assets/icon.svg"),
                  test::read_file(std::string(MOSAIKO_VIEWER_SOURCE) + "/../packaging/mosaiko.svg"));
    }
}

// Words given to a page (an album's own, one day) are text in an attribute value: escaped, never
// markup; a page with none has no description rather than an empty one.
TEST(PageHeadHtml, GivenWordsAreEscapedAndNoWordsMeanNoDescription) {
    AlbumPage page;
    page.name = "Trip";
    page.description = "Tom & Jerry's \"<b>trip</b>\"";
    const std::string html = album_page_html(page, "");
    EXPECT_EQ(meta(html, "description"), "Tom &amp; Jerry&#39;s &quot;&lt;b&gt;trip&lt;/b&gt;&quot;");
    page.description.clear();
    EXPECT_EQ(album_page_html(page, "").find("name=\"description\""), std::string::npos);
    page.language = Store::PageLanguage::german;
    EXPECT_EQ(first_match(album_page_html(page, ""), "<html lang=\"([^\"]*)\">"), "de");
}

}  // namespace
}  // namespace mosaiko
