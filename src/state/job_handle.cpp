/*
 * Passes a job's outcome from its detached thread to the handle's holder through a shared JobEnd,
 * which lives until both have let go of it.
 */
#include "state/job_handle.h"

#include "state/job_end.h"

namespace mosaiko {

void JobEnd::finish(JobOutcome result) {
    std::lock_guard guard(lock);
    outcome = std::move(result);
    // Stored after the outcome, with release order, so a reader that sees true finds the outcome
    // already set.
    done.store(true, std::memory_order_release);
    ended.notify_all();
}

JobHandle::JobHandle(std::shared_ptr<JobEnd> end) : end_(std::move(end)) {}
JobHandle::JobHandle(JobHandle&&) noexcept = default;
JobHandle& JobHandle::operator=(JobHandle&&) noexcept = default;
// The thread was started detached: dropping the handle neither waits for it nor stops it.
JobHandle::~JobHandle() = default;

bool JobHandle::finished() const { return end_->done.load(std::memory_order_acquire); }

bool JobHandle::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(end_->lock);
    // Checking the outcome itself ignores spurious wake-ups and returns at once when the job ended
    // before the wait.
    return end_->ended.wait_for(guard, timeout, [&] { return end_->outcome.has_value(); });
}

std::optional<JobOutcome> JobHandle::outcome() const {
    std::lock_guard guard(end_->lock);
    return end_->outcome;
}

}  // namespace mosaiko
