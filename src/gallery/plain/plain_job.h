#pragma once

// The plain gallery: the page, the listing, the groups of entries that share a stem, and every
// entry's step on the work pool.

#include "gallery/job.h"
#include "state/job_outcome.h"

namespace mosaiko {

// Runs the plain gallery's job on the calling thread; exceptions pass to the caller (run_job).
JobOutcome run_plain_job(const SiteJob& job);

}  // namespace mosaiko
