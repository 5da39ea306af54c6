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

using namespace mosaiko::test;

namespace {

// Runs mosaiko-cli with standard error on a terminal and standard output on /dev/null; returns
// what the terminal showed.
std::string run_on_terminal(const std::vector<std::string>& arguments, int& exit_status, unsigned short columns = 0) {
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
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed its side
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return shown;
}

}  // namespace

TEST(CliTerminal, EndsWithASummaryUnlessAskedForNoProgress) {
    TempDir root;
    std::filesystem::create_directory(root / "src");
    std::filesystem::create_directory(root / "dst");
    write_png(root / "src/a.png", pattern(20, 20, 3));
    write_file(root / "src/b.png", "broken");

    int status = -1;
    const std::string shown = run_on_terminal({root / "src", root / "dst"}, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(shown.find("2 entries, 1 failed, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("b.png"), std::string::npos) << "the diagnostic shows above the bar";

    const std::string quiet = run_on_terminal({"--no-progress", root / "src", root / "dst"}, status);
    EXPECT_EQ(quiet.find("entries"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find('['), std::string::npos) << quiet;
}

// On a narrow terminal the bar shrinks to fit: a line that wrapped would leave a stale copy above
// every redraw.
TEST(CliTerminal, BarFitsANarrowTerminal) {
    TempDir root;
    std::filesystem::create_directory(root / "src");
    std::filesystem::create_directory(root / "dst");
    write_png(root / "src/p0.png", pattern(900, 600, 3));
    for (int i = 1; i < 40; ++i) std::filesystem::copy_file(root / "src/p0.png", root / ("src/p" + std::to_string(i) + ".png"));

    int status = -1;
    const std::string shown = run_on_terminal({root / "src", root / "dst"}, status, 20);
    EXPECT_EQ(status, 0) << shown;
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

// Ctrl-C while the bar is drawn: the bar is erased, so that the shell's prompt starts on a clean
// line, and the program still ends by the signal.
TEST(CliTerminal, InterruptErasesTheBar) {
    TempDir root;
    std::filesystem::create_directory(root / "src");
    std::filesystem::create_directory(root / "dst");
    // Enough work that the job is still running when the bar first shows.
    write_png(root / "src/p0.png", pattern(1500, 1000, 3));
    for (int i = 1; i < 40; ++i) std::filesystem::copy_file(root / "src/p0.png", root / ("src/p" + std::to_string(i) + ".png"));
    const std::string source = root / "src", destination = root / "dst";
    std::vector<char*> argv{const_cast<char*>(MOSAIKO_CLI), const_cast<char*>(source.c_str()),
                            const_cast<char*>(destination.c_str()), nullptr};
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(MOSAIKO_CLI, argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    bool interrupted = false;
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
        if (!interrupted && shown.find('%') != std::string::npos) {
            ::kill(child, SIGINT);
            interrupted = true;
        }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(interrupted) << shown;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const std::size_t last_bar = shown.rfind('%');
    EXPECT_NE(shown.find("\r\033[K", last_bar), std::string::npos) << shown.substr(last_bar);
}
