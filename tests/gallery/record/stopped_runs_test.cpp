// A run killed at any moment leaves nothing the next run does not clear up: the next run makes a
// site byte for byte like a clean run's, with no stray temporary file.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// How many thumbnails a site holds so far, whole or still being written.
int thumbnails_in(const std::string& site) {
    int count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(site, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        // The tiles' thumbnails, not the small ones beside them in "prev/half".
        count += it->path().extension() == ".webp" && it->path().parent_path().filename() != "half";
    return count;
}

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

    // The album site on two cores, so that a signal lands inside the run; `kill_after` > 0 sends
    // `signal` after that many seconds.
    test::CliRun run(const std::string& into, double kill_after = 0, const char* signal = "KILL") {
        std::vector<std::string> command;
        if (kill_after > 0) command = {"timeout", "--preserve-status", "-s", signal, std::to_string(kill_after)};
        command.insert(command.end(), {"taskset", "-c", "0,1", MOSAIKO_CLI, "--albums", "--no-progress",
                                       "--thumbnail-size", "64", "--display-size", "200", source, into});
        return test::run_program(command[0], std::vector<std::string>(command.begin() + 1, command.end()));
    }

    // The album site on two cores, sent `signal` once `begun` thumbnails are in the site (a step
    // opens its thumbnail as it begins): by then steps have finished, and most have not begun.
    // Answers the exit status (-1: ended by the signal) and standard error.
    test::CliRun run_signalled(const std::string& into, int signal, int begun) {
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const std::vector<std::string> words = {
            "taskset",        "-c",  "0,1",  MOSAIKO_CLI, "--albums", "--no-progress", "--thumbnail-size", "64",
            "--display-size", "200", source, into};
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawnp(&pid, "taskset", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (thumbnails_in(into) < begun && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid, signal);
        char c;
        while (::read(out[0], &c, 1) == 1) {
        }
        test::CliRun run;
        char buffer[4096];
        for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, std::size_t(got));
        ::close(out[0]);
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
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

// The number before `word` in the last line of `err` that has it ("… 12 pictures made, 3 up to date").
std::uint64_t count_before(const std::string& err, const std::string& word) {
    const auto at = err.rfind(" " + word);
    if (at == std::string::npos) return 0;
    const auto start = err.find_last_of(' ', at - 1);
    return std::stoull(err.substr(start + 1, at - start - 1));
}

// Asked to stop (Ctrl-C, a service manager's SIGTERM) or killed outright halfway, a run keeps what
// it finished: the next run makes only the rest, and ends as a clean run would.
TEST_F(StoppedRuns, StoppedHalfwayTheNextRunMakesOnlyTheRest) {
    const std::string clean = root / "clean";
    ASSERT_EQ(run(clean).exit_status, 0);
    struct Case {
        int signal;
        int exit_status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGKILL, -1}}) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string site = root / ("site-" + std::to_string(c.signal));
        fs::remove_all(root / "cache");
        // Past the fifth step's thumbnail, at least three steps of the two workers have finished.
        const test::CliRun stopped = run_signalled(site, c.signal, 5);
        EXPECT_EQ(stopped.exit_status, c.exit_status) << stopped.err;
        if (c.exit_status > 0) {
            ASSERT_EQ(test::lines_of(stopped.err).size(), 1u) << stopped.err;
            EXPECT_NE(stopped.err.find("mosaiko-cli: stopped: after "), std::string::npos) << stopped.err;
            EXPECT_NE(stopped.err.find(" of 24 pictures, as asked"), std::string::npos) << stopped.err;
        }
        const test::CliRun again = run(site);
        ASSERT_EQ(again.exit_status, 0) << again.err;
        EXPECT_GE(count_before(again.err, "up to date"), 3u) << again.err;
        EXPECT_LE(count_before(again.err, "pictures made"), 21u) << again.err;
        EXPECT_EQ(test::tree_differences(test::tree_of(site), test::tree_of(clean)), std::vector<std::string>{});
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
