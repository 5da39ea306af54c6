#pragma once

// The progress value that a job's steps advance and the front ends show: a float under a
// reader-writer lock, held for one operation at a time.

#include <algorithm>
#include <memory>
#include <shared_mutex>

namespace mosaiko {

// The progress of one job, shared by the window (reads, resets) and the job's steps (add).
// Every holder keeps the lock for one load, addition or store and nothing else.
class ProgressCell {
public:
    float read() const;
    void add(float delta);
    void reset();

private:
    mutable std::shared_mutex lock_;
    float value_ = 0.0f;
};

using ProgressHandle = std::shared_ptr<ProgressCell>;

// A value as a progress bar and its text show it: within 0 … 1. The cell keeps the exact sum of
// the steps' shares, which many small float additions can leave a little above 1.
inline float shown_progress(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace mosaiko
