#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "cli/options.h"
#include "cli/progress_bar.h"
#include "files/console.h"
#include "gallery/report/job_ending.h"
#include "imaging/codec_plugins.h"
#include "state/progress_cell.h"

using namespace mosaiko;

namespace {

// The signal that asked the job to stop (SIGINT, SIGTERM), 0 while none has: the job then takes
// no new picture, finishes and records what is under way, and the program ends with 128 plus
// its number, as a shell expects of a program the signal ended.
std::atomic<int> stop_signal{0};
bool bar_drawn = false;

// Only calls that are safe in a signal handler. A second signal ends the program at once, as the
// signal would have; the bar is erased first, so that the shell's prompt does not land after it.
extern "C" void stop_the_job(int signal_number) {
    if (bar_drawn) {
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, cli::erase_line, sizeof cli::erase_line - 1);
    }
    int none = 0;
    if (stop_signal.compare_exchange_strong(none, signal_number)) return;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

int exit_status(const JobOutcome& outcome) {
    switch (outcome.kind) {
    case JobOutcome::Kind::complete: return cli::exit_complete;
    case JobOutcome::Kind::failed: return cli::exit_failed;
    case JobOutcome::Kind::stopped_early: return cli::exit_stopped;
    }
    return cli::exit_failed;
}

// What the job works on, in its words: an album site is made of pictures, a plain gallery of
// whatever the source folder holds.
// The line under way on a terminal: the bar, and for an album run how many pictures are done, how
// fast and how long the rest will take.
std::string status_line(const ProgressCell& progress, bool albums, std::chrono::steady_clock::time_point start) {
    const int columns = cli::terminal_columns(STDERR_FILENO);
    if (!albums) return cli::progress_bar_text(progress.read(), cli::progress_bar_width(columns));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return cli::album_status_line(progress.read(), progress.total(), seconds, columns);
}

std::string_view item_noun(const cli::Options& options) { return options.choices.albums ? "picture" : "entry"; }

}  // namespace

int main(int argc, char** argv) {
    set_program_name("mosaiko-cli");
    keep_standard_streams_open();
    ignore_broken_pipes();
    ignore_codec_plugin_folders_from_the_environment();  // before any thread: see codec_plugins.h
    const cli::Request request = cli::parse_options(argc, argv);
    if (const int* status = std::get_if<int>(&request)) return *status;
    const auto& options = std::get<cli::Options>(request);

    const bool draw_bar = options.show_progress && ::isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    auto progress = std::make_shared<ProgressCell>();
    bar_drawn = draw_bar;
    std::signal(SIGINT, stop_the_job);
    std::signal(SIGTERM, stop_the_job);
    JobChoices choices = options.choices;
    choices.stop = &stop_signal;
    JobHandle job = start_job(options.store, progress, choices);
    if (draw_bar) {
        while (!job.wait_for(std::chrono::milliseconds(100)))
            cli::set_status_line(status_line(*progress, options.choices.albums, start));
        cli::set_status_line("");
    } else {
        while (!job.wait_for(std::chrono::hours(1))) {
        }
    }
    const JobOutcome outcome = *job.outcome();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    tell_stop(outcome);
    // An album run's summary is the line of what it made, which says how long it took.
    if (draw_bar && !options.choices.albums) print_diagnostic(summary_line(outcome, item_noun(options), seconds));
    if ((options.choices.albums || options.choices.update) && outcome.kind != JobOutcome::Kind::stopped_early)
        tell_what_was_made(outcome, item_noun(options), options.choices.albums, seconds);
    // Stopped by the signal: the status a shell expects of a program that signal ended.
    if (outcome.kind == JobOutcome::Kind::stopped_early && stop_signal.load() != 0) return 128 + stop_signal.load();
    return exit_status(outcome);
}
