#pragma once

// The handle by which the window and the command line follow a running job.

#include <chrono>
#include <memory>
#include <optional>

#include "state/job_outcome.h"

namespace mosaiko {

struct JobEnd;

// Follows one job, whose thread runs detached from the start: the handle shares with it only the
// record of how it ended. `finished` never blocks; dropping the handle leaves the thread to end on
// its own.
class JobHandle {
public:
    explicit JobHandle(std::shared_ptr<JobEnd> end);
    JobHandle(JobHandle&&) noexcept;
    JobHandle& operator=(JobHandle&&) noexcept;
    ~JobHandle();

    // True once the job's thread has released its settings and its progress handle.
    bool finished() const;

    // For the command line, which has nothing else to do while a job runs: waits at most
    // `timeout` and answers `finished`.
    bool wait_for(std::chrono::milliseconds timeout) const;

    // How the job ended; present once `finished` is true.
    std::optional<JobOutcome> outcome() const;

private:
    std::shared_ptr<JobEnd> end_;
};

}  // namespace mosaiko
