#pragma once

// The program's one pool of workers (oneTBB), shared by every job. The resampler calls
// tbb::parallel_for itself; from a step, that runs on the same workers, as oneTBB nests it.

#include <cstddef>
#include <functional>

namespace mosaiko {

// Runs `step(i)` for every i in 0 … count − 1 on the program's one work pool (made at first use,
// one worker per processor) and returns when all have ended. The calling thread only waits: it is
// not one of the pool's workers. Should a step throw, the steps not yet begun may be skipped, and
// the exception is thrown again here once the others have ended.
void run_on_pool(std::size_t count, const std::function<void(std::size_t)>& step);

}  // namespace mosaiko
