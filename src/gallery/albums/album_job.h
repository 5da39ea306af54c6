#pragma once

// The album site (`--albums`): the source folder tree becomes albums, one page each, written
// whole at the end of the run. It is always an update run: what the record knows to be current
// is kept, and an unchanged tree costs a walk and a look at each file's status.

#include "gallery/job.h"
#include "state/job_outcome.h"

namespace mosaiko {

// Runs the album job on the calling thread; exceptions pass to the caller (run_job).
JobOutcome run_album_job(const SiteJob& job);

}  // namespace mosaiko
