/*
 * Runs a job on the calling thread with the caller's folders and returns its outcome together with
 * what it printed.
 */
#include "support/job_in_process.h"

#include <memory>

#include "gallery/job.h"
#include "state/store.h"
#include "support/fixtures.h"

namespace mosaiko::test {

JobRun run_job_in_process(const JobFolders& folders) {
    SiteJob job;
    job.settings.image_dir = folders.image_dir;
    job.settings.preview_dir = folders.preview_dir;
    job.settings.source = folders.source;
    job.settings.destination = folders.destination;
    job.progress = std::make_shared<ProgressCell>();
    // Capturing starts before the job runs, and the text is taken only after it has returned.
    CapturedStdout out;
    JobRun run;
    run.outcome = run_job(std::move(job));
    run.out = out.take();
    return run;
}

}  // namespace mosaiko::test
