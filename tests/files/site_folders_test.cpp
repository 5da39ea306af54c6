// What a site's folders may hold that its owner did not make: links where its folders were (a
// moved album, a folder replaced by hand), folders of the source named like the site's own, a
// source inside the site, a destination that is a link to nothing. Nothing outside the
// destination is ever written or removed, and every page still finds its files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/quoted.h"
#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class SiteFolders : public ::testing::Test {
public:
    void SetUp() override { make_source(); }

    void make_source() {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::remove_all(source);
        for (const char* folder : {"/2024/Beach", "/2024/Hike"}) fs::create_directories(source + folder);
        test::write_png(source + "/top.png", test::pattern(20, 10, 3, 1));
        test::write_png(source + "/2024/Beach/a.png", test::pattern(20, 10, 3, 2));
        test::write_png(source + "/2024/Beach/b.png", test::pattern(10, 20, 3, 3));
        test::write_png(source + "/2024/Hike/c.png", test::pattern(30, 10, 3, 4));
    }

    test::CliRun albums(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--albums", "--no-progress", "--thumbnail-size", "32"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {source, destination});
        return test::run_cli(arguments);
    }

    TempDir root;
    const std::string source = root / "photos";
    const std::string destination = root / "site";
    const std::string outside = root / "outside";
};

// A folder of the site moved away and a link left in its place, at each depth: the run and the
// prune reach nothing through it, and say so.
TEST_F(SiteFolders, NothingIsWrittenOrRemovedThroughALinkInTheSite) {
    for (const char* linked : {"2024", "2024/Beach", "2024/Beach/prev", "prev"})
        for (const bool prune : {false, true}) {
            SCOPED_TRACE(std::string(linked) + (prune ? " (prune)" : ""));
            fs::remove_all(destination);
            fs::remove_all(outside);
            fs::remove_all(root / "cache");
            make_source();
            ASSERT_EQ(albums().exit_status, 0);
            // The folder's files go elsewhere, where they are someone's last copies now.
            fs::create_directories(outside);
            fs::rename(destination + "/" + linked, outside + "/moved");
            fs::create_directory_symlink(outside + "/moved", destination + "/" + linked);
            const auto before = test::tree_of(outside);
            if (prune) {
                fs::remove_all(source + "/2024/Hike");
                fs::remove(source + "/2024/Beach/b.png");
                fs::remove(source + "/top.png");
            } else {
                test::write_png(source + "/2024/Beach/new.png", test::pattern(12, 12, 3, 5));
            }
            const test::CliRun run = albums(prune ? std::vector<std::string>{"--prune"} : std::vector<std::string>{});
            EXPECT_EQ(test::tree_of(outside), before) << run.err;
            EXPECT_EQ(run.exit_status, 1) << run.err;
            EXPECT_NE(run.err.find(quoted_path(destination + "/" + linked) + ": it is a symbolic link"),
                      std::string::npos)
                << run.err;
            EXPECT_TRUE(fs::is_symlink(destination + "/" + linked)) << "a link is never removed either";
        }
}

// Folders of the source named like the site's own files and folders each get an album of their
// own, under a name of their own; the site keeps its top page and its viewer's files, and the
// names are the same from run to run.
TEST_F(SiteFolders, AlbumsNamedLikeTheSitesOwnFoldersGetFoldersOfTheirOwn) {
    for (const char* name : {"index.html", "assets", "prev", "img", "view", "prev_album"}) {
        fs::create_directories(source + "/" + name);
        test::write_png(source + "/" + name + "/in " + name + ".png", test::pattern(16, 16, 3, 6));
    }
    // Where the viewer's stylesheet goes, a folder of the user's.
    fs::create_directories(source + "/assets/photoswipe.css");
    test::write_png(source + "/assets/photoswipe.css/deep.png", test::pattern(16, 16, 3, 7));

    const test::CliRun run = albums();
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(destination + "/index.html"));
    EXPECT_TRUE(fs::is_regular_file(destination + "/assets/photoswipe.css"));
    EXPECT_TRUE(test::every_link_reaches_a_file(destination));
    const std::string top = test::read_file(destination + "/index.html");
    for (const char* name : {"index.html", "assets", "prev", "img", "view", "prev_album"}) {
        SCOPED_TRACE(name);
        // The tile shows the folder's own name, and opens its page, which holds its picture.
        EXPECT_NE(top.find(std::string("<span class=\"name\">") + name + "</span>"), std::string::npos);
        bool found = false;
        for (const std::string& link : test::links_of(top))
            if (link.ends_with("/index.html") && link.find('/') == link.rfind('/')) {
                const std::string page = test::read_file(destination + "/" + test::link_to_path(link));
                found = found || page.find(std::string("<h1>") + name + "</h1>") != std::string::npos;
            }
        EXPECT_TRUE(found) << top;
    }
    const auto made = test::tree_of(destination);
    const test::CliRun again = albums();
    EXPECT_EQ(test::tree_of(destination), made) << again.err;
}

// A source inside a folder the site writes into would get thumbnails and pages among its
// originals, and every later run would find them as pictures: refused before anything is made.
TEST_F(SiteFolders, ASourceInsideAFolderOfTheSiteIsRefused) {
    struct Case {
        const char* source;  // below the destination
        bool albums;
    };
    for (const Case c : {Case{"prev", true}, Case{"prev/deeper", true}, Case{"assets", true}, Case{"2024", true},
                         Case{"prev", false}, Case{"thumbs/prev", false}}) {
        SCOPED_TRACE(std::string(c.source) + (c.albums ? " (albums)" : ""));
        fs::remove_all(destination);
        fs::remove_all(root / "cache");
        const std::string inner = destination + "/" + c.source;
        fs::create_directories(inner + "/2024");
        test::write_png(inner + "/a.png", test::pattern(16, 16, 3, 8));
        test::write_png(inner + "/2024/b.png", test::pattern(16, 16, 3, 9));
        const auto before = test::tree_of(destination);
        std::vector<std::string> arguments = {"--no-progress"};
        if (c.albums) arguments.push_back("--albums");
        if (std::string(c.source) == "thumbs/prev") arguments.insert(arguments.end(), {"--preview-dir", "thumbs/prev"});
        arguments.insert(arguments.end(), {inner, destination});
        const test::CliRun run = test::run_cli(arguments);
        EXPECT_EQ(run.exit_status, 3) << run.err;
        EXPECT_EQ(test::lines_of(run.err).size(), 1u) << run.err;
        EXPECT_EQ(test::tree_of(destination), before);
    }
}

// A destination that is a link to nothing is no folder to make a site in: one line, exit 3, and
// nothing made where the link points.
TEST_F(SiteFolders, ADestinationThatIsALinkToNothingStopsTheJob) {
    fs::create_directory_symlink(root / "nowhere", destination);
    for (const bool albums : {false, true}) {
        SCOPED_TRACE(albums ? "albums" : "plain");
        std::vector<std::string> arguments = {"--no-progress"};
        if (albums) arguments.push_back("--albums");
        arguments.insert(arguments.end(), {source, destination});
        const test::CliRun run = test::run_cli(arguments);
        EXPECT_EQ(run.exit_status, 3) << run.err;
        EXPECT_EQ(test::lines_of(run.err),
                  std::vector<std::string>{"mosaiko-cli: stopped: cannot open the destination folder " +
                                           quoted_path(destination) + ": it is a symbolic link to nothing"});
        EXPECT_FALSE(fs::exists(root / "nowhere"));
    }
}

}  // namespace
}  // namespace mosaiko

namespace mosaiko {
namespace {

// An album none of whose pictures could be made is not linked and gets no page; folders are made
// only for what goes in them, so an album of sub-albums has no empty preview, image or display
// folder.
TEST(SiteFoldersMadeForWhatGoesInThem, AnAlbumWithNothingMadeIsNotLinkedAndNoFolderIsEmpty) {
    TempDir root;
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    const std::string source = root / "photos", site = root / "site";
    for (const char* folder : {"/Good", "/Broken", "/Deeper/Inner"}) fs::create_directories(source + folder);
    test::write_png(source + "/Good/a.png", test::pattern(20, 10, 3, 1));
    test::write_png(source + "/Deeper/Inner/b.png", test::pattern(20, 10, 3, 2));
    test::write_file(source + "/Broken/damaged.jpg", "\xFF\xD8 cut short");

    const test::CliRun run = test::run_cli({"--albums", "--no-progress", source, site});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("damaged.jpg"), std::string::npos) << "its failure is listed";
    EXPECT_TRUE(test::every_link_reaches_a_file(site));
    const std::string top = test::read_file(site + "/index.html");
    EXPECT_NE(top.find("<span class=\"name\">Good</span>"), std::string::npos) << top;
    EXPECT_NE(top.find("<span class=\"name\">Deeper</span>"), std::string::npos) << top;
    EXPECT_EQ(top.find("Broken"), std::string::npos) << top;
    EXPECT_FALSE(fs::exists(site + "/Broken"));
    for (const char* empty : {"/prev", "/img", "/view", "/Deeper/prev", "/Deeper/img", "/Deeper/view"})
        EXPECT_FALSE(fs::exists(site + empty)) << empty;
    for (const char* made : {"/Good/prev/a.webp", "/Good/img/a.png", "/Good/view/a.jpg", "/Deeper/Inner/index.html"})
        EXPECT_TRUE(fs::exists(site + made)) << made;
}

}  // namespace
}  // namespace mosaiko
