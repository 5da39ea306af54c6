#pragma once

// The one thing a job's thread shares with its handle: how it ended, set once at its very end.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "state/job_outcome.h"

namespace mosaiko {

// What a job's thread leaves behind for its handle. The thread fills it in as its very last act,
// after it released everything else it held.
struct JobEnd {
    std::mutex lock;
    std::condition_variable ended;
    std::optional<JobOutcome> outcome;
    // Set with `outcome`; read without the lock so that `finished` never waits.
    std::atomic<bool> done{false};

    void finish(JobOutcome result);
};

}  // namespace mosaiko
