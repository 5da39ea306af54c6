#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/job_handle.h"
#include "state/job_outcome.h"
#include "state/progress_cell.h"

namespace mosaiko {

// The job's own copy of the settings, owned by the job's thread until the job ends.
struct SiteJob {
    std::string stylesheet;
    std::string image_dir;
    std::string preview_dir;
    ProgressHandle progress;
    std::optional<std::string> destination;
    std::optional<std::string> source;
    float quality = 65.0f;
    std::uint32_t thumbnail_size = 500;
    // Skip the entries whose thumbnail and copy are known to be what this job would write again
    // (`mosaiko-cli --update`); the window always runs the whole job.
    bool update = false;
};

// Runs the whole job on the calling thread: the page, the two folders, every entry's step.
JobOutcome run_site_job(SiteJob job);

// Starts run_site_job on a thread of its own (2 MiB stack) and returns its handle at once.
JobHandle start_site_job(SiteJob job);

}  // namespace mosaiko
