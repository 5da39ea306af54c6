// The orders of an album site's pages, as --sort-albums and --sort-pictures choose them: the
// albums of the top page and the pictures of each page, read back from the pages as a visitor
// sees them, for every choice; and a plain gallery, which has no albums, refusing both.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/exif_block.h"
#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

void write_dated_jpeg(const std::string& path, unsigned seed, const std::string& date) {
    test::write_jpeg(path, test::pattern(32, 24, 3, seed));
    test::write_file(
        path, test::jpeg_with_exif(test::read_file(path), test::exif_block({}, {{test::date_time_original, date}})));
}

// The file's modification time, which places a picture without a date.
void set_modified(const std::string& path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The names of `page`'s links to sub-albums' pages, in the page's order.
std::vector<std::string> albums_on(const std::string& page) {
    std::vector<std::string> albums;
    const std::regex link(R"re(href="([^"/.][^"/]*)/index\.html")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
        if (std::find(albums.begin(), albums.end(), (*it)[1]) == albums.end()) albums.push_back((*it)[1]);
    return albums;
}

class PageOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        // The top album's own pictures: dated out of name order, and one undated whose file is
        // older than both dates.
        std::filesystem::create_directories(source);
        write_dated_jpeg(source + "/b.jpg", 1, "2021:03:01 10:00:00");
        write_dated_jpeg(source + "/a.jpg", 2, "2021:05:01 10:00:00");
        test::write_jpeg(source + "/c.jpg", test::pattern(32, 24, 3, 3));
        set_modified(source + "/c.jpg", 1577880000);  // 2020-01-01
        // Albums whose first pictures were taken out of their names' order; Gamma's first picture
        // lies in an album of its own below it.
        for (const char* album : {"Alpha", "Beta", "Gamma/Inner"})
            std::filesystem::create_directories(source + "/" + album);
        write_dated_jpeg(source + "/Alpha/x.jpg", 4, "2024:01:01 10:00:00");
        write_dated_jpeg(source + "/Beta/y.jpg", 5, "2022:01:01 10:00:00");
        write_dated_jpeg(source + "/Gamma/z.jpg", 6, "2023:06:01 10:00:00");
        write_dated_jpeg(source + "/Gamma/Inner/w.jpg", 7, "2023:01:01 10:00:00");
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    test::TempDir root;
    const std::string source = root / "photos";
};

TEST_F(PageOrder, EachChoiceOrdersTheAlbumsAndThePicturesItNames) {
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> albums;
        std::vector<std::string> pictures;
    } cases[] = {
        {{}, {"Alpha", "Beta", "Gamma"}, {"c.jpg", "b.jpg", "a.jpg"}},
        {{"--sort-albums", "name", "--sort-pictures", "date"}, {"Alpha", "Beta", "Gamma"}, {"c.jpg", "b.jpg", "a.jpg"}},
        {{"--sort-albums", "date"}, {"Beta", "Gamma", "Alpha"}, {"c.jpg", "b.jpg", "a.jpg"}},
        {{"--sort-albums", "date-desc"}, {"Alpha", "Gamma", "Beta"}, {"c.jpg", "b.jpg", "a.jpg"}},
        {{"--sort-pictures", "date-desc"}, {"Alpha", "Beta", "Gamma"}, {"a.jpg", "b.jpg", "c.jpg"}},
        {{"--sort-pictures", "name"}, {"Alpha", "Beta", "Gamma"}, {"a.jpg", "b.jpg", "c.jpg"}},
        {{"--sort-albums", "date-desc", "--sort-pictures", "date-desc"},
         {"Alpha", "Gamma", "Beta"},
         {"a.jpg", "b.jpg", "c.jpg"}},
    };
    int run_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(test::shell_words(c.options));
        const std::string destination = root / ("site" + std::to_string(run_number++));
        const test::CliRun run = test::run_albums(c.options, source, destination);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // An album run says nothing per picture: its standard output is empty, its standard
        // error the one summary line.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(test::lines_of(run.err).size(), 1u) << run.err;
        const std::string top = test::read_file(destination + "/index.html");
        EXPECT_EQ(albums_on(top), c.albums);
        EXPECT_EQ(test::pictures_on(top), c.pictures);
        // A page below lists its own album.
        const std::string gamma = test::read_file(destination + "/Gamma/index.html");
        EXPECT_EQ(albums_on(gamma), std::vector<std::string>{"Inner"});
        EXPECT_TRUE(test::every_link_reaches_a_file(destination));
    }
}

TEST_F(PageOrder, APlainGalleryRefusesTheAlbumOrders) {
    for (const char* option : {"--sort-albums", "--sort-pictures"}) {
        const test::CliRun run = test::run_cli({"--no-progress", option, "date", source, root / "plain"});
        EXPECT_EQ(run.exit_status, 2) << option;
        EXPECT_NE(run.err.find(std::string(option) + ": needs --albums"), std::string::npos) << run.err;
    }
    const test::CliRun wrong = test::run_albums({"--sort-pictures", "size"}, source, root / "site");
    EXPECT_EQ(wrong.exit_status, 2);
    EXPECT_NE(wrong.err.find("--sort-pictures"), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace mosaiko
