// A run killed at any moment leaves nothing the next run does not clear up: the next run makes a
// site byte for byte like a clean run's, with no stray temporary file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class StoppedRuns : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        for (const char* album : {"", "/Day 1", "/Day 2"}) {
            fs::create_directories(source + album);
            for (int i = 0; i < 8; ++i)
                test::write_png(source + album + "/p" + std::to_string(i) + ".png",
                                test::pattern(400, 300, 3, static_cast<unsigned>(i + 1)));
        }
    }

    // The album site on two cores, so that a kill lands inside the run; `kill_after` > 0 sends
    // SIGKILL after that many seconds.
    test::CliRun run(const std::string& into, double kill_after = 0) {
        std::vector<std::string> command;
        if (kill_after > 0) command = {"timeout", "-s", "KILL", std::to_string(kill_after)};
        command.insert(command.end(), {"taskset", "-c", "0,1", MOSAIKO_CLI, "--albums", "--no-progress",
                                       "--thumbnail-size", "64", "--display-size", "200", source, into});
        return test::run_program(command[0], std::vector<std::string>(command.begin() + 1, command.end()));
    }

    TempDir root;
    const std::string source = root / "photos";
};

TEST_F(StoppedRuns, KilledAtAnyMomentTheNextRunLeavesWhatACleanRunLeaves) {
    const std::string clean = root / "clean";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(clean).exit_status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto expected = test::tree_of(clean);

    std::mt19937 random(27);
    std::uniform_real_distribution<double> moment(0.001, seconds);
    const std::string site = root / "site";
    for (int attempt = 0; attempt < 30; ++attempt) {
        const double kill_after = moment(random);
        SCOPED_TRACE("killed after " + std::to_string(kill_after) + " s");
        fs::remove_all(site);
        fs::remove_all(root / "cache");
        run(site, kill_after);
        const test::CliRun again = run(site);
        ASSERT_EQ(again.exit_status, 0) << again.err;
        ASSERT_EQ(test::tree_differences(test::tree_of(site), expected), std::vector<std::string>{});
    }
}

// What replace_file leaves for a moment beside a page, a display image or a viewer's file goes
// with the next run; the user's own files of like names stay.
TEST_F(StoppedRuns, TheTemporariesOfAKilledRunAreRemovedAndNothingElse) {
    const std::string site = root / "site";
    ASSERT_EQ(run(site).exit_status, 0);
    const std::vector<std::string> strays = {"index.html.mosaiko-tmp-Ab12Cd", "Day 1/index.html.mosaiko-tmp-x0x0x0",
                                             "Day 2/view/p1.jpg.mosaiko-tmp-QQQQQQ",
                                             "assets/photoswipe.css.mosaiko-tmp-a1b2c3"};
    const std::vector<std::string> users = {"index.html.bak123", "notes.mosaiko-tmp-of-mine.txt",
                                            "Day 1/view/p1.jpg.mosaiko-tmp-toolong"};
    for (const std::string& name : strays) test::write_file(site + "/" + name, "half a file");
    for (const std::string& name : users) test::write_file(site + "/" + name, "the user's");
    ASSERT_EQ(run(site).exit_status, 0);
    for (const std::string& name : strays) EXPECT_FALSE(fs::exists(site + "/" + name)) << name;
    for (const std::string& name : users) EXPECT_TRUE(fs::exists(site + "/" + name)) << name;
}

}  // namespace
}  // namespace mosaiko
