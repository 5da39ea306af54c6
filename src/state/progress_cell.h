#pragma once

// The progress value that a job's steps advance and the front ends show: a float under a
// reader-writer lock, held for one operation at a time.

#include <algorithm>
#include <cstdint>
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
    // How many entries the job has to make, once it knows (0 until then): with the value, what a
    // front end says of how far it got ("1,420 of 3,157 pictures").
    void set_total(std::uint64_t total);
    std::uint64_t total() const;

private:
    mutable std::shared_mutex lock_;
    float value_ = 0.0f;
    std::uint64_t total_ = 0;
};

using ProgressHandle = std::shared_ptr<ProgressCell>;

// A value as a progress bar and its text show it: within 0 … 1. The cell keeps the exact sum of
// the steps' shares, which many small float additions can leave a little above 1.
inline float shown_progress(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace mosaiko
