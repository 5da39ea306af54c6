// On a terminal the command line draws a progress bar on standard error and ends with a summary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gallery_folders.h"

using namespace mosaiko::test;

namespace {

struct TerminalRun {
    std::string shown;    // what the terminal showed
    int wait_status = 0;  // as waitpid gives it
    bool interrupted = false;
    int exit_status() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
};

// Runs mosaiko-cli with standard error on a terminal `columns` wide (0: the terminal does not
// say) and standard output on /dev/null. With `interrupt`, sends SIGINT once the bar has shown.
TerminalRun run_on_terminal(const std::vector<std::string>& arguments, unsigned short columns = 0,
                            bool interrupt = false) {
    std::vector<char*> argv{const_cast<char*>(MOSAIKO_CLI)};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(MOSAIKO_CLI, argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed its side
        run.shown.append(buffer, static_cast<std::size_t>(got));
        if (interrupt && !run.interrupted && run.shown.find('%') != std::string::npos) {
            ::kill(child, SIGINT);
            run.interrupted = true;
        }
    }
    ::close(terminal);
    ::waitpid(child, &run.wait_status, 0);
    return run;
}

// A source folder of `count` copies of one picture: enough work that the job is still running
// when the bar first shows, for the cost of encoding one fixture.
void copies_of_one_picture(const Gallery& g, int count, std::uint32_t width, std::uint32_t height) {
    write_png(g.in_source("p0.png"), pattern(width, height, 3));
    for (int i = 1; i < count; ++i)
        std::filesystem::copy_file(g.in_source("p0.png"), g.in_source("p" + std::to_string(i) + ".png"));
}

}  // namespace

TEST(CliTerminal, EndsWithASummaryUnlessAskedForNoProgress) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(20, 20, 3));
    write_file(g.in_source("b.png"), "broken");

    const TerminalRun run = run_on_terminal({g.source, g.destination});
    const std::string& shown = run.shown;
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_NE(shown.find("2 entries, 1 failed, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("b.png"), std::string::npos) << "the diagnostic shows above the bar";

    const std::string quiet = run_on_terminal({"--no-progress", g.source, g.destination}).shown;
    EXPECT_EQ(quiet.find("entries"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find('['), std::string::npos) << quiet;

    // An album site counts pictures, and ends with its one summary: what it made, what the tree
    // holds, how long it took.
    ::setenv("XDG_CACHE_HOME", (g.root / "cache").c_str(), 1);
    const std::string albums = with_run_time_masked(run_on_terminal({"--albums", g.source, g.root / "site"}).shown);
    EXPECT_NE(albums.find("\033[Kmosaiko-cli: albums: 1 picture made, 0 up to date (2 pictures, 0 films, in 1 album; 0 "
                          "files left out; … s)\r\n"),
              std::string::npos)
        << albums;
    EXPECT_EQ(albums.find("1 failed"), std::string::npos) << "one summary line: " << albums;
    EXPECT_EQ(albums.find("entries"), std::string::npos) << albums;
}

// On a narrow terminal the bar shrinks to fit: a line that wrapped would leave a stale copy above
// every redraw.
TEST(CliTerminal, BarFitsANarrowTerminal) {
    Gallery g;
    copies_of_one_picture(g, 40, 1500, 1000);

    const TerminalRun run = run_on_terminal({g.source, g.destination}, 20);
    const std::string& shown = run.shown;
    EXPECT_EQ(run.exit_status(), 0) << shown;
    std::size_t bars = 0;
    for (std::size_t at = shown.find('['); at != std::string::npos; at = shown.find('[', at + 1)) {
        if (at > 0 && shown[at - 1] == '\033') continue;  // an escape sequence, not the bar
        const std::size_t end = shown.find('%', at);
        ASSERT_NE(end, std::string::npos) << shown;
        EXPECT_LE(end - at + 1, 19u) << shown.substr(at, end - at + 1);
        ++bars;
    }
    EXPECT_GT(bars, 0u) << shown;
}

// Ctrl-C stops the job: the bar is erased, the steps under way finish, one line says how far it
// got, and the status is the one a shell expects of a program Ctrl-C ended.
TEST(CliTerminal, InterruptErasesTheBarAndStopsTheJob) {
    Gallery g;
    copies_of_one_picture(g, 40, 1500, 1000);

    const TerminalRun run = run_on_terminal({g.source, g.destination}, 0, true);
    ASSERT_TRUE(run.interrupted) << run.shown;
    EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 130) << run.wait_status;
    const std::size_t last_bar = run.shown.rfind('%');
    EXPECT_NE(run.shown.find("\r\033[K", last_bar), std::string::npos) << run.shown.substr(last_bar);
    EXPECT_NE(run.shown.find("mosaiko-cli: stopped: after ", last_bar), std::string::npos)
        << run.shown.substr(last_bar);
}
