// What a site publishes follows SOURCE: after any sequence of ordinary runs, failures and changes
// of settings, --prune leaves exactly what a clean run with the last settings leaves, however
// many runs ago a picture went.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/site_folders.h"
#include "gallery/record/prune.h"
#include "gallery/record/update_check.h"
#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class Pruning : public ::testing::TestWithParam<bool> {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(destination);
        fs::create_directories(source);
        if (albums()) fs::create_directories(source + "/Trip");
        test::write_png(source + "/kept.png", test::pattern(20, 10, 3, 1));
        test::write_png(source + "/gone.png", test::pattern(10, 20, 3, 2));
        test::write_jpeg(source + "/pair.jpg", test::pattern(16, 16, 3, 3));
        test::write_png(source + "/pair.png", test::pattern(16, 16, 3, 3));
        if (albums()) test::write_png(source + "/Trip/far.png", test::pattern(12, 12, 3, 4));
    }

    bool albums() const { return GetParam(); }

    // An album site, or a plain gallery's update run, of SOURCE into `into`.
    test::CliRun run(std::vector<std::string> extra = {}, const std::string& into = "") {
        std::vector<std::string> arguments = {"--no-progress", "--thumbnail-size", "24"};
        arguments.push_back(albums() ? "--albums" : "--update");
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {source, into.empty() ? destination : into});
        return test::run_cli(arguments);
    }

    // What a clean run with `settings` leaves, made in a folder of its own.
    std::map<std::string, std::string> clean_site(std::vector<std::string> settings = {}) {
        const std::string clean = root / "clean";
        fs::remove_all(clean);
        fs::create_directories(clean);
        run(settings, clean);
        return test::tree_of(clean);
    }

    TempDir root;
    const std::string source = root / "photos";
    const std::string destination = root / "site";
};

struct Sequence {
    const char* what;
    std::function<void(Pruning&)> steps;  // runs and changes, before the last run with --prune
    std::vector<std::string> last_settings;
};

TEST_P(Pruning, AfterAnySequenceOfRunsLeavesWhatACleanRunLeaves) {
    const std::vector<Sequence> sequences = {
        {"deleted, an ordinary run, then a prune",
         [](Pruning& p) {
             p.run();
             fs::remove(p.source + "/gone.png");
             fs::remove(p.source + "/pair.png");  // a member gone from its group
             if (p.albums()) fs::remove_all(p.source + "/Trip");
             p.run();
             p.run();
         },
         {}},
        {"failed, then deleted, then a prune",
         [](Pruning& p) {
             p.run();
             test::write_file(p.source + "/gone.png", "not a picture any more");
             p.run();
             fs::remove(p.source + "/gone.png");
             p.run();
         },
         {}},
        {"a prune after a picture came back and went again",
         [](Pruning& p) {
             p.run();
             const std::string kept = test::read_file(p.source + "/gone.png");
             fs::remove(p.source + "/gone.png");
             p.run();
             test::write_file(p.source + "/gone.png", kept);
             p.run();
             fs::remove(p.source + "/gone.png");
         },
         {}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        fs::remove_all(destination);
        fs::remove_all(root / "cache");
        fs::remove_all(source);
        SetUp();
        sequence.steps(*this);
        const test::CliRun pruned = run({"--prune"});
        EXPECT_EQ(pruned.exit_status, 0) << pruned.err;
        EXPECT_EQ(test::tree_differences(test::tree_of(destination), clean_site()), std::vector<std::string>{})
            << pruned.err;
        // And the record is still whole: a second prune finds nothing more.
        EXPECT_NE(run({"--prune"}).err.find("prune: removed 0 files"), std::string::npos);
    }
}

// A site switched to other settings keeps the files of the earlier ones until a prune: then the
// copies of `--originals none` and the display images of `--display-size 0` are gone, GPS and all.
TEST_P(Pruning, ASwitchOfSettingsWithPruneRemovesWhatTheNewSettingsDoNotMake) {
    if (!albums()) GTEST_SKIP() << "originals and display images are settings of album sites";
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"--originals", "none"}, std::vector<std::string>{"--display-size", "0"},
          std::vector<std::string>{"--preview-dir", "thumbs"}}) {
        SCOPED_TRACE(settings.back());
        fs::remove_all(destination);
        fs::remove_all(root / "cache");
        ASSERT_EQ(run().exit_status, 0);
        const test::CliRun kept = run(settings);
        EXPECT_NE(kept.err.find("made with other settings stay in"), std::string::npos) << kept.err;
        EXPECT_NE(kept.err.find("run again with --prune to remove them"), std::string::npos) << kept.err;
        std::vector<std::string> with_prune = settings;
        with_prune.push_back("--prune");
        const test::CliRun pruned = run(with_prune);
        EXPECT_EQ(pruned.exit_status, 0) << pruned.err;
        EXPECT_EQ(test::tree_differences(test::tree_of(destination), clean_site(settings)), std::vector<std::string>{})
            << pruned.err;
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Pruning, ::testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Albums" : "Plain"; });

// On a file system that ignores case, a picture renamed in case only ("IMG.jpg" to "img.jpg")
// gives the new page's display image the earlier one's very file: a prune leaves it.
TEST(PruneLeftFiles, NeverRemovesAFileThisRunsPagesLink) {
    TempDir root;
    const std::string site_path = root / "site";
    fs::create_directories(site_path + "/view");
    test::write_file(site_path + "/view/IMG.jpg", "the display image both names reach");
    test::write_file(site_path + "/view/old.jpg", "a left file");
    OpenedSite opened = open_site(site_path, false);
    ASSERT_TRUE(opened.site) << opened.stop_reason;
    const auto stamp = [&](const std::string& path) { return *stamp_file(*opened.site, path); };
    std::vector<LeftFile> left = {{"view/IMG.jpg", stamp("view/IMG.jpg")}, {"view/old.jpg", stamp("view/old.jpg")}};
    PruneBounds bounds;
    bounds.claimed.insert({left[0].stamp.device, left[0].stamp.inode});
    bounds.folders.insert("view");
    const Pruned pruned = prune_left_files(*opened.site, left, bounds);
    EXPECT_EQ(pruned.files, 1u);
    EXPECT_TRUE(fs::exists(site_path + "/view/IMG.jpg"));
    EXPECT_FALSE(fs::exists(site_path + "/view/old.jpg"));
    EXPECT_TRUE(left.empty()) << "the linked file is known as the new page's now";
}

}  // namespace
}  // namespace mosaiko
