/*
 * Keeps a job's progress value and entry total behind one lock, which readers share and writers
 * hold alone.
 */
#include "state/progress_cell.h"

#include <mutex>

namespace mosaiko {

float ProgressCell::read() const {
    std::shared_lock guard(lock_);
    return value_;
}

void ProgressCell::add(float delta) {
    std::unique_lock guard(lock_);
    // Reading and writing back under one exclusive lock keeps simultaneous steps from losing a
    // share.
    value_ += delta;
}

void ProgressCell::reset() {
    std::unique_lock guard(lock_);
    value_ = 0.0f;
    total_ = 0;
}

void ProgressCell::set_total(std::uint64_t total) {
    std::unique_lock guard(lock_);
    total_ = total;
}

std::uint64_t ProgressCell::total() const {
    std::shared_lock guard(lock_);
    return total_;
}

}  // namespace mosaiko
