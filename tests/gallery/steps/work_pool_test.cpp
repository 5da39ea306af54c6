#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "gallery/steps/work_pool.h"

namespace mosaiko {
namespace {

// A step that throws (out of memory in a diagnostic, say) must reach the job thread as an
// exception: not end the process, not leave the caller waiting, not spoil the pool for the
// next job.
TEST(WorkPool, AStepsExceptionReachesTheCallerAndThePoolKeepsWorking) {
    std::atomic<int> ran{0};
    const auto throwing = [&](std::size_t i) {
        ++ran;
        if (i == 3) throw std::runtime_error("step 3 failed");
    };
    EXPECT_THROW(run_on_pool(16, throwing), std::runtime_error);
    EXPECT_GE(ran.load(), 1);

    std::atomic<int> next_job{0};
    run_on_pool(16, [&](std::size_t) { ++next_job; });
    EXPECT_EQ(next_job.load(), 16);
}

}  // namespace
}  // namespace mosaiko
