#pragma once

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

}  // namespace mosaiko
