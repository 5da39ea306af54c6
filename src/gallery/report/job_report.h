#pragma once

// What a job tells its user besides its outcome, reported from any of its threads and turned into
// lines in this one place: failures (a step's diagnostic, a folder that cannot be listed), each
// counted in the outcome, and notes that change nothing about how the job ended (files left out,
// an update run that knows nothing of the last one, what pruning removed). Each is one line on
// standard error as it happens, so the command line shows it as it comes and the window's log
// has it; the first failure is kept for the line that says how the job ended. The lines are
// written with the window's name, "mosaiko: ", before them; the report puts the name of the
// program that runs the job (program_name, console.h) in its place, so that each program's lines
// all bear its own name.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mosaiko {

// The report of one job.
class JobReport {
public:
    // A failure: `diagnostic` ("mosaiko: entry "…": cannot decode the picture: …") as one line,
    // kept as printed when it is the job's first.
    void failure(std::string_view diagnostic);

    // A line that says something of the job without being a failure of it.
    void note(std::string_view line);

    // The first failure reported, if any.
    std::optional<std::string> first_failure() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> first_;
};

}  // namespace mosaiko
