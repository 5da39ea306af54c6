// What keeps a big album light on a phone, read back from the made site: pages of at most
// --page-size pictures that link to each other and go with --prune once an album needs fewer, page
// names kept from album folders, and the small thumbnails at half the bound that the tiles offer
// through srcset, measured by ImageMagick, kept and made again like the other renditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

// The pages each of `page`'s page lists links to, and the number it marks as its own, a list per
// nav.
struct PageLinks {
    std::vector<std::vector<std::string>> links;
    std::vector<std::string> current;
};
PageLinks page_links_on(const std::string& page) {
    PageLinks found;
    const std::regex nav(R"re(<nav class="pages"[^>]*>(.*?)</nav>)re");
    const std::regex link(R"re(href="([^"]+)")re");
    const std::regex current(R"re(<span aria-current="page">([0-9]+)</span>)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), nav); it != std::sregex_iterator(); ++it) {
        const std::string inside = (*it)[1];
        std::vector<std::string> links;
        for (auto l = std::sregex_iterator(inside.begin(), inside.end(), link); l != std::sregex_iterator(); ++l)
            links.push_back((*l)[1]);
        found.links.push_back(links);
        std::smatch own;
        if (std::regex_search(inside, own, current)) found.current.push_back(own[1]);
    }
    return found;
}

// "WIDTHxHEIGHT" of a picture file, as ImageMagick reads it.
std::string size_of(const std::string& path) {
    const test::CliRun identify = test::run_program("identify", {"-format", "%wx%h", path});
    return identify.exit_status == 0 ? identify.out : "(identify failed: " + identify.err + ")";
}

class BigAlbums : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
    test::CliRun albums(std::vector<std::string> options) const {
        return test::run_albums(std::move(options), source, destination);
    }

    test::TempDir root;
    const std::string source = root / "photos";
    const std::string destination = root / "site";
};

TEST_F(BigAlbums, AnAlbumOfMorePicturesThanAPageHoldsGetsPagesThatLinkToEachOther) {
    fs::create_directories(source + "/Day 1");
    // An album whose folder has the name of a later page: it must not take the top album's page.
    fs::create_directories(source + "/page-2.html");
    test::write_jpeg(source + "/page-2.html/inside.jpg", test::pattern(20, 10, 3, 99));
    std::set<std::string> all;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        test::write_jpeg(source + "/Day 1/" + name, test::pattern(24, 16, 3, unsigned(i)));
        all.insert(name);
    }
    test::CliRun run = albums({"--page-size", "2"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string day = destination + "/Day 1/";
    const std::vector<std::string> pages = {"index.html", "page-2.html", "page-3.html"};
    const std::vector<std::size_t> counts = {2, 2, 1};
    std::multiset<std::string> shown;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(pages[p]);
        const std::string page = test::read_file(day + pages[p]);
        const std::vector<std::string> pictures = test::pictures_on(page);
        EXPECT_EQ(pictures.size(), counts[p]);
        shown.insert(pictures.begin(), pictures.end());
        std::vector<std::string> others = pages;
        others.erase(others.begin() + std::ptrdiff_t(p));
        const PageLinks links = page_links_on(page);
        ASSERT_EQ(links.links.size(), 2u) << "a list of pages above the pictures and one below";
        for (const std::vector<std::string>& list : links.links) EXPECT_EQ(list, others);
        EXPECT_EQ(links.current, std::vector<std::string>(2, std::to_string(p + 1)));
    }
    EXPECT_EQ(shown, std::multiset<std::string>(all.begin(), all.end()));
    EXPECT_FALSE(fs::exists(day + "page-4.html"));
    // The top album has one page: no list of pages, and the album folder of that name is renamed.
    EXPECT_TRUE(page_links_on(test::read_file(destination + "/index.html")).links.empty());
    EXPECT_TRUE(fs::is_regular_file(destination + "/page-2.html_album/index.html"));
    EXPECT_FALSE(fs::exists(destination + "/page-2.html"));
    EXPECT_TRUE(test::every_link_reaches_a_file(destination));

    // With room for all, the album has one page; its later pages stay until a prune takes them.
    run = albums({"--page-size", "5"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(test::pictures_on(test::read_file(day + "index.html")).size(), 5u);
    EXPECT_TRUE(page_links_on(test::read_file(day + "index.html")).links.empty());
    EXPECT_TRUE(fs::exists(day + "page-3.html"));
    run = albums({"--page-size", "5", "--prune"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find("mosaiko-cli: prune: removed 2 files\n"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(day + "page-2.html"));
    EXPECT_FALSE(fs::exists(day + "page-3.html"));
    EXPECT_TRUE(fs::exists(day + "index.html"));
    EXPECT_TRUE(test::every_link_reaches_a_file(destination));
}

TEST_F(BigAlbums, APageSizeOutsideItsRangeOrWithoutAlbumsIsRefused) {
    fs::create_directories(source);
    test::write_jpeg(source + "/a.jpg", test::pattern(24, 16, 3, 1));
    for (const char* size : {"0", "-3", "many", "1000001"}) {
        const test::CliRun run = albums({"--page-size", size});
        EXPECT_NE(run.exit_status, 0) << size;
        EXPECT_NE(run.err.find("--page-size"), std::string::npos) << size << ": " << run.err;
    }
    const test::CliRun plain = test::run_cli({"--page-size", "10", source, destination});
    EXPECT_NE(plain.exit_status, 0);
    EXPECT_NE(plain.err.find("--page-size: needs --albums"), std::string::npos) << plain.err;
}

TEST_F(BigAlbums, TilesOfferASmallThumbnailAtHalfTheBoundKeptLikeTheOthers) {
    fs::create_directories(source);
    test::write_jpeg(source + "/wide.jpg", test::pattern(640, 480, 3, 1));
    test::write_png(source + "/tall, thin.png", test::pattern(100, 400, 3, 2));
    test::CliRun run = albums({"--thumbnail-size", "300"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(size_of(destination + "/prev/wide.webp"), "300x225");
    EXPECT_EQ(size_of(destination + "/prev/half/wide.webp"), "150x113");
    EXPECT_EQ(size_of(destination + "/prev/half/tall, thin.webp"), "38x150");
    const std::string page = test::read_file(destination + "/index.html");
    EXPECT_NE(page.find(R"(srcset="prev/half/wide.webp 150w, prev/wide.webp 300w")"), std::string::npos) << page;
    // A comma and a space in a name would split a srcset's list: both are percent-encoded.
    EXPECT_NE(page.find(R"(srcset="prev/half/tall%2C%20thin.webp 38w, prev/tall%2C%20thin.webp 75w")"),
              std::string::npos)
        << page;
    EXPECT_TRUE(test::every_link_reaches_a_file(destination));

    run = albums({"--thumbnail-size", "300"});
    EXPECT_NE(run.err.find("mosaiko-cli: albums: 0 pictures made, 2 up to date ("), std::string::npos) << run.err;
    // Removed by hand, a small thumbnail is made again, and only its picture.
    fs::remove(destination + "/prev/half/wide.webp");
    run = albums({"--thumbnail-size", "300"});
    EXPECT_NE(run.err.find("mosaiko-cli: albums: 1 picture made, 1 up to date ("), std::string::npos) << run.err;
    EXPECT_EQ(size_of(destination + "/prev/half/wide.webp"), "150x113");

    // A plain gallery's page has no srcset, and gets no small thumbnails.
    const std::string plain = root / "plain";
    fs::create_directories(plain);
    run = test::run_cli({source, plain});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(fs::exists(plain + "/prev/half"));
    EXPECT_EQ(test::read_file(plain + "/index.html").find("srcset"), std::string::npos);
}

}  // namespace
}  // namespace mosaiko
