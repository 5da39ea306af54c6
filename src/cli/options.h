#pragma once

// The command line's words turned into a job's settings: every option checked and brought into
// its range before anything is written, so that bad usage is refused with exit status 2 and a
// message, never half-run.

#include <cstdint>
#include <string>
#include <variant>

#include "state/store.h"

namespace mosaiko::cli {

struct Options {
    Store store;
    bool show_progress = true;
    bool update = false;  // skip what is known to be up to date
    bool albums = false;  // an album site of the source folder tree
    bool prune = false;   // remove what an earlier run wrote for entries that are gone
    bool follow_links = false;  // follow symbolic links out of SOURCE too
    std::uint64_t memory_limit = 0;  // the job's memory budget in bytes (--memory-limit); 0: the default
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
