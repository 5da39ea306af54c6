/*
 * Fills a site job from the given folders, runs it in the calling process and returns its outcome
 * with the captured standard output.
 */
#include "support/job_in_process.h"

#include <memory>

#include "gallery/site_job.h"
#include "state/store.h"
#include "support/fixtures.h"

namespace mosaiko::test {

JobRun run_job_in_process(const JobFolders& folders) {
    SiteJob job;
    job.stylesheet = Store{}.stylesheet;
    job.image_dir = folders.image_dir;
    job.preview_dir = folders.preview_dir;
    // A new cell for each call, so runs share no progress.
    job.progress = std::make_shared<ProgressCell>();
    job.source = folders.source;
    job.destination = folders.destination;
    // Must be set up before the job runs and taken after it.
    CapturedStdout out;
    JobRun run;
    run.outcome = run_site_job(std::move(job));
    run.out = out.take();
    return run;
}

}  // namespace mosaiko::test
