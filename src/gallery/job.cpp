/*
 * Runs a job to its outcome, either on the calling thread or on a detached one. start_job passes a
 * heap payload to run_job_thread, and both hold the shared JobEnd, through which the outcome
 * reaches the handle. Nobody can join the thread, so every path must call finish on it once.
 */
#include "gallery/job.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "gallery/albums/album_job.h"
#include "gallery/plain/plain_job.h"
#include "gallery/report/job_report.h"
#include "state/job_end.h"

namespace mosaiko {

namespace {

constexpr std::size_t job_stack_bytes = 2 * 1024 * 1024;

struct JobThread {
    SiteJob job;
    std::shared_ptr<JobEnd> end;
};

void* run_job_thread(void* argument) {
    std::unique_ptr<JobThread> thread(static_cast<JobThread*>(argument));
    std::shared_ptr<JobEnd> end = std::move(thread->end);
    JobOutcome outcome = run_job(std::move(thread->job));
    // The payload is freed before the end is announced, so it is gone by the time a waiter goes
    // on.
    thread.reset();
    end->finish(std::move(outcome));
    return nullptr;
}

}  // namespace

JobOutcome run_job(SiteJob job) {
    // An exception leaving a thread's start function would end the program, so standard ones
    // become a failed outcome. bad_alloc is itself a std::exception and must be caught first.
    try {
        return job.choices.albums ? run_album_job(job) : run_plain_job(job);
    } catch (const std::bad_alloc&) {
        return JobReport().failed(job_failure("the job ran out of memory"));
    } catch (const std::exception& error) {
        return JobReport().failed(job_failure(std::string("the job failed: ") + error.what()));
    }
}

JobHandle start_job(const Store& settings, ProgressHandle progress, JobChoices choices) {
    auto end = std::make_shared<JobEnd>();
    auto payload = std::make_unique<JobThread>(JobThread{{settings, std::move(progress), choices}, end});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, job_stack_bytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, run_job_thread, payload.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // The job never ran; it ends at once, like a job that stopped early, whose reason the
        // front end reports.
        payload.reset();
        end->finish(stopped(std::string("cannot start the job's thread: ") + std::strerror(error)));
    } else {
        // Only the pointer is let go here; the thread may have freed the payload already.
        payload.release();  // the thread owns it now
    }
    return JobHandle(end);
}

}  // namespace mosaiko
