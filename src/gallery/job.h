#pragma once

// A job: the settings, the choices of what kind of run it is, and its progress handle; run on the
// calling thread or on a thread of its own. Which job runs (the plain gallery, or the album site)
// is picked here, and each front end starts its jobs here.

#include <atomic>
#include <cstdint>

#include "state/job_handle.h"
#include "state/job_outcome.h"
#include "state/progress_cell.h"
#include "state/store.h"

namespace mosaiko {

// What kind of run a job is, beyond its settings: chosen on the command line, and some of it in
// the window.
struct JobChoices {
    // Skip the entries whose thumbnail and copy are known to be what this job would write again
    // (`mosaiko-cli --update`); the window always runs the whole job.
    bool update = false;
    // Make an album site of the source folder tree (`--albums`, the window's "Albums"), always as
    // an update run.
    bool albums = false;
    // Remove what the earlier run wrote for entries and albums that are gone (`--prune`).
    bool prune = false;
    // Follow symbolic links out of the source folder too (`--follow-links`); the window never does.
    bool follow_links = false;
    // When set and it turns non-zero (the number of the signal that asked, for the command line),
    // the job takes no new picture: what is under way is finished, what is finished is recorded,
    // and the job ends as stopped. It must outlive the job.
    const std::atomic<int>* stop = nullptr;
    // The most memory, in bytes, the job's pictures may hold at once (--memory-limit); 0: the
    // default, 1 GiB or a quarter of the machine's memory where that is less.
    std::uint64_t memory_limit = 0;

    bool asked_to_stop() const { return stop != nullptr && stop->load() != 0; }
};

// The job's own copy of the settings and its progress handle, owned by the job's thread until the
// job ends.
struct SiteJob {
    Store settings;
    ProgressHandle progress;
    JobChoices choices;
};

// Runs the whole job on the calling thread: the plain gallery or the album site, as chosen.
JobOutcome run_job(SiteJob job);

// Copies the settings, takes over `progress` and starts run_job on a thread of its own (2 MiB
// stack); returns its handle at once.
JobHandle start_job(const Store& settings, ProgressHandle progress, JobChoices choices = {});

}  // namespace mosaiko
