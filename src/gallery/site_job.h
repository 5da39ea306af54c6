#pragma once

// The generation job: the page, the listing, the groups of entries that share a stem, and every
// entry's step on the work pool, on a thread of its own.

#include "state/job_handle.h"
#include "state/job_outcome.h"
#include "state/progress_cell.h"
#include "state/store.h"

namespace mosaiko {

// The job's own copy of the settings and its progress handle, owned by the job's thread until the
// job ends.
struct SiteJob {
    Store settings;
    ProgressHandle progress;
    // Skip the entries whose thumbnail and copy are known to be what this job would write again
    // (`mosaiko-cli --update`); the window always runs the whole job.
    bool update = false;
    // Make an album site of the source folder tree (`mosaiko-cli --albums`), always as an update run.
    bool albums = false;
    // Remove what the earlier run wrote for entries and albums that are gone (`--prune`).
    bool prune = false;
    // Follow symbolic links out of the source folder too (`--follow-links`); the window never does.
    bool follow_links = false;
    // See JobKind::stop.
    const std::atomic<int>* stop = nullptr;
    // See JobKind::memory_limit.
    std::uint64_t memory_limit = 0;
};

// Runs the whole job on the calling thread: the page, the two folders, every entry's step.
JobOutcome run_site_job(SiteJob job);

// Starts run_site_job on a thread of its own (2 MiB stack) and returns its handle at once.
JobHandle start_site_job(SiteJob job);

}  // namespace mosaiko
