#pragma once

#include <string>

#include "state/job_outcome.h"

namespace mosaiko::test {

// The folders and names a job is given, as the window hands them over: the window's text boxes
// take what the command line refuses (an empty folder name, say).
struct JobFolders {
    std::string source;
    std::string destination;
    std::string image_dir = "img";
    std::string preview_dir = "prev";
};

// What a job run on this thread printed on standard output and how it ended.
struct JobRun {
    JobOutcome outcome;
    std::string out;
};

// Runs the generation job in this process with the default settings and `folders`.
JobRun run_job_in_process(const JobFolders& folders);

}  // namespace mosaiko::test
