#pragma once

// How a job ended, as the command line reports it. Made by the job's report alone
// (gallery/report/job_report.h).

#include <cstdint>
#include <string>

namespace mosaiko {

// How a job ended: the command line turns it into its exit status, the window into a line below
// its button.
struct JobOutcome {
    enum class Kind { complete, stopped_early, failed };
    Kind kind = Kind::complete;
    // For a job that stopped early: why, with the system's reason where there is one.
    std::string reason;
    // For a failed job: its first diagnostic, as it was printed but for the program's name
    // ("entry …: …").
    std::string first_failure{};
    // How many entries the job listed, and how many of their steps failed.
    std::uint64_t entries = 0;
    std::uint64_t failed_entries = 0;
    // For an update run: how many entries were known to be up to date, and were skipped.
    std::uint64_t up_to_date_entries = 0;
    // The most bytes the job's steps had reserved from its memory budget at once.
    std::uint64_t most_reserved_bytes = 0;
    // Of an album site: how many of the entries are films, how many albums the tree holds, and
    // how many files of it were left out as not pictures.
    std::uint64_t films = 0;
    std::uint64_t albums = 0;
    std::uint64_t left_out = 0;
};

}  // namespace mosaiko
