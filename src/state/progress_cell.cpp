/*
 * Guards one float with a shared mutex: reads may overlap, while add and reset run alone, so no
 * addition is lost.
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
    value_ += delta;
}

void ProgressCell::reset() {
    std::unique_lock guard(lock_);
    value_ = 0.0f;
}

}  // namespace mosaiko
