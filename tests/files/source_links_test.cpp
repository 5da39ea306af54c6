// Symbolic links in SOURCE that lead out of it. A link in a shared folder (`extra -> ../..`) must
// not publish the user's private pictures, nor a link to the root walk the whole machine: by
// default what such a link leads to is left out, and one line on standard error names the link.
// `--follow-links` follows them, but never into /proc or DESTINATION. Links that stay inside
// SOURCE work as they always did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gallery_folders.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The copies in a site (the files of its image folders), by their path below the site.
std::set<std::string> copies_in(const fs::path& site) {
    std::set<std::string> copies;
    for (const auto& item : fs::recursive_directory_iterator(site))
        if (item.is_regular_file() && item.path().parent_path().filename() == "img")
            copies.insert(fs::relative(item.path(), site).string());
    return copies;
}

// A private picture beside SOURCE, and a tree in SOURCE with a picture at the top and one in a
// folder "shared", where the links of each case are put; a hidden folder holds a picture that only
// a link can bring into the site.
class SourceLinks : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        make_tree();
    }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    void make_tree() {
        fs::create_directories(root / "private");
        fs::create_directories(source + "/shared");
        fs::create_directories(source + "/.library");
        fs::create_directories(destination);
        test::write_jpeg(root / "private/passport.jpg", test::pattern(40, 30, 3, 9));
        test::write_jpeg(source + "/a.jpg", test::pattern(32, 24, 3, 1));
        test::write_jpeg(source + "/shared/b.jpg", test::pattern(24, 32, 3, 2));
        test::write_jpeg(source + "/.library/c.jpg", test::pattern(20, 20, 3, 3));
        passport = test::read_file(root / "private/passport.jpg");
    }
    void remove_tree() {
        for (const std::string& folder : {source, destination, root / "cache"}) fs::remove_all(folder);
    }

    test::CliRun run(const std::vector<std::string>& extra = {}) {
        const test::WorkingFolder here(root.path());
        std::vector<std::string> arguments = {"--albums", "--no-progress",  "--thumbnail-size",
                                              "32",       "--display-size", "0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {source, destination});
        // A run that walks the machine is cut short well before it fills the disk.
        return test::run_cli(arguments, 60);
    }

    // Nothing in the site is, or is named after, the private picture, and every link of every
    // page reaches a file of the site.
    void expect_nothing_private_published() {
        const fs::path site = fs::canonical(destination);
        const std::regex link(R"((?:href|src)="([^"]*)\")");
        for (const auto& item : fs::recursive_directory_iterator(site)) {
            if (!item.is_regular_file()) continue;
            const std::string path = item.path().string();
            EXPECT_EQ(path.find("passport"), std::string::npos) << path;
            EXPECT_TRUE(test::read_file(path) != passport) << path << " is the private picture";
            if (item.path().filename() != "index.html") continue;
            const std::string page = test::read_file(path);
            for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
                const std::string target = (*it)[1];
                EXPECT_EQ(target.find("passport"), std::string::npos) << path << ": " << target;
                const fs::path reached = item.path().parent_path() / target;
                ASSERT_TRUE(fs::exists(reached)) << path << ": " << target;
                EXPECT_EQ(fs::canonical(reached).string().rfind(site.string() + "/", 0), 0u) << path << ": " << target;
            }
        }
    }

    test::TempDir root;
    const std::string source = root / "Holiday";
    const std::string destination = root / "site";
    std::string passport;
};

struct LinkCase {
    const char* what;
    const char* name;    // the link, in SOURCE/shared
    std::string target;  // what it says; "ROOT" stands for the folder that holds SOURCE
    const char* note;    // what the line that leaves it out says of it; "" when it is followed
    const char* copy;    // a copy that following it adds to the site ("" for none) ...
    const char* of;      // ... of this file of SOURCE
};

TEST_F(SourceLinks, LinksOutOfSourcePublishNothingAndAreEachNamedOnce) {
    const std::vector<LinkCase> cases = {
        {"a relative link to the folder above SOURCE", "extra", "../..", "a link to a folder outside SOURCE", "", ""},
        {"an absolute link to a private folder", "private", "ROOT/private", "a link to a folder outside SOURCE", "",
         ""},
        {"a link to a private picture", "passport.jpg", "ROOT/private/passport.jpg", "a link to a file outside SOURCE",
         "", ""},
        {"a relative link to a private picture under another name", "scan.jpg", "../../private/passport.jpg",
         "a link to a file outside SOURCE", "", ""},
        {"a link to the root", "everything", "/", "a link to a folder outside SOURCE", "", ""},
        {"a link to the root through /proc", "machine", "/proc/self/root", "a link to a folder outside SOURCE", "", ""},
        {"a loop through /proc to the folder above SOURCE", "here", "/proc/self/cwd",
         "a link to a folder outside SOURCE", "", ""},
        {"a link to /proc", "kernel", "/proc", "a link to a folder outside SOURCE", "", ""},
        {"a link to a picture inside SOURCE", "same.jpg", "../a.jpg", "", "shared/img/same.jpg", "a.jpg"},
        {"a link up to SOURCE, a loop", "up", "..", "", "", ""},
        {"an absolute link to a hidden folder inside SOURCE", "library", "ROOT/Holiday/.library", "",
         "shared/library/img/c.jpg", ".library/c.jpg"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        make_tree();
        std::string target = c.target;
        if (target.starts_with("ROOT/")) target = root.path().string() + target.substr(4);
        fs::create_symlink(target, source + "/shared/" + c.name);

        const test::CliRun made = run();
        EXPECT_EQ(made.exit_status, 0) << made.err;
        const std::string leaving_out = std::string("leaving out \"") + c.name + "\"";
        if (*c.note != '\0') {
            const std::string line =
                "mosaiko-cli: listing \"" + source + "/shared\": " + leaving_out + ": " + c.note + "\n";
            EXPECT_EQ(count_of(made.err, line), 1u) << made.err;
            EXPECT_EQ(count_of(made.err, std::string("\"") + c.name + "\""), 1u)
                << "named more than once: " << made.err;
        }
        EXPECT_EQ(count_of(made.err, "leaving out"), *c.note != '\0' ? 1u : 0u) << made.err;

        std::set<std::string> expected = {"img/a.jpg", "shared/img/b.jpg"};
        if (*c.copy != '\0') expected.insert(c.copy);
        EXPECT_EQ(copies_in(destination), expected);
        if (*c.copy != '\0') {
            EXPECT_EQ(test::read_file(destination + "/" + c.copy), test::read_file(source + "/" + c.of));
        }
        EXPECT_FALSE(fs::exists(destination + "/shared/up"));
        expect_nothing_private_published();
        remove_tree();
    }
}

// Asked for, links out of SOURCE are followed; /proc is still never walked, nor the site itself,
// which the link to the folder above SOURCE reaches too.
TEST_F(SourceLinks, FollowLinksPublishesWhatTheyLeadToButNeverTheKernelsFoldersNorTheSite) {
    fs::create_symlink("../..", source + "/shared/extra");
    fs::create_symlink("/proc", source + "/shared/kernel");

    const test::CliRun made = run({"--follow-links"});
    EXPECT_EQ(made.exit_status, 0) << made.err;
    EXPECT_EQ(copies_in(destination),
              (std::set<std::string>{"img/a.jpg", "shared/img/b.jpg", "shared/extra/private/img/passport.jpg"}));
    EXPECT_EQ(test::read_file(destination + "/shared/extra/private/img/passport.jpg"), passport);
    EXPECT_EQ(count_of(made.err, "mosaiko-cli: listing \"" + source +
                                     "/shared\": leaving out \"kernel\": a link to a folder in /proc, /sys or /dev, "
                                     "which are never read\n"),
              1u)
        << made.err;
    EXPECT_EQ(count_of(made.err, "leaving out \"site\", which is the destination folder"), 1u) << made.err;
    EXPECT_FALSE(fs::exists(destination + "/shared/kernel"));
    EXPECT_FALSE(fs::exists(destination + "/shared/extra/site"));
}

// The plain gallery lists SOURCE as it is, so an entry that is a link out of it keeps its page
// line, but fails with its reason: no copy, and its thumbnail left empty, as for any failed entry.
TEST(PlainSourceLinks, AnEntryLinkedOutOfSourceFailsUnlessLinksAreFollowed) {
    struct Case {
        const char* what;
        const char* target;  // "ROOT" stands for the folder that holds SOURCE
        bool follow;
        bool published;
    };
    const std::vector<Case> cases = {
        {"a relative link to a private picture", "../private/passport.png", false, false},
        {"an absolute link to a private picture", "ROOT/private/passport.png", false, false},
        {"a link to a picture of SOURCE", "inside.png", false, true},
        {"a link to a private picture, with --follow-links", "../private/passport.png", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Gallery g;
        fs::create_directory(g.root / "private");
        test::write_png(g.root / "private/passport.png", test::pattern(40, 30, 3, 9));
        test::write_png(g.in_source("inside.png"), test::pattern(30, 40, 3, 1));
        std::string target = c.target;
        if (target.starts_with("ROOT/")) target = g.root.path().string() + target.substr(4);
        fs::create_symlink(target, g.in_source("a.png"));
        const std::string linked = test::read_file(fs::canonical(g.in_source("a.png")));

        const test::CliRun run = c.follow ? g.run({"--no-progress", "--follow-links"}) : g.run({"--no-progress"});
        EXPECT_NE(g.page().find("<a href=\"img/a.png\"><img src=\"prev/a.webp\"></a>"), std::string::npos) << g.page();
        EXPECT_EQ(test::read_file(g.copy("inside.png")), test::read_file(g.in_source("inside.png")));
        if (c.published) {
            EXPECT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(test::read_file(g.copy("a.png")), linked);
            EXPECT_GT(test::webp_size(g.thumbnail("a")).width, 0);
            continue;
        }
        EXPECT_EQ(run.exit_status, 1) << run.err;
        const std::string entry = "\"" + g.in_source("a.png") + "\"";
        EXPECT_EQ(count_of(run.err, "mosaiko-cli: entry " + entry +
                                        ": cannot use the entry: it is a link to a file outside the source folder\n"),
                  1u)
            << run.err;
        EXPECT_EQ(count_of(run.err, entry), 1u) << run.err;
        EXPECT_FALSE(test::exists(g.copy("a.png")));
        EXPECT_EQ(fs::file_size(g.thumbnail("a")), 0u);
        for (const auto& item : fs::recursive_directory_iterator(g.destination))
            if (item.is_regular_file()) {
                EXPECT_TRUE(test::read_file(item.path()) != linked) << item.path() << " is the private picture";
            }
    }
}

}  // namespace
}  // namespace mosaiko
