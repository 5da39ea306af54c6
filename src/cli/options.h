#pragma once

// The command line's words turned into a job's settings: every option checked and brought into
// its range before anything is written, so that bad usage is refused with exit status 2 and a
// message, never half-run.

#include <cstdint>
#include <string>
#include <variant>

#include "gallery/job.h"
#include "state/store.h"

namespace mosaiko::cli {

struct Options {
    Store store;
    bool show_progress = true;
    JobChoices choices;  // the stop flag is the program's, set in main
};

// What the command line asks for: a job to run, or an exit status to leave with at once (after
// --help, --version or a usage error, whose message has been printed).
using Request = std::variant<Options, int>;

inline constexpr int exit_complete = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_stopped = 3;

Request parse_options(int argc, char** argv);

}  // namespace mosaiko::cli
