#include "gallery/steps/work_pool.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <exception>
#include <latch>

namespace mosaiko {

namespace {

struct WorkPool {
    int workers = tbb::info::default_concurrency();
    // The job thread waits outside the arena, so the arena's P slots are all for workers; TBB
    // counts the waiting thread too, hence P + 1.
    tbb::global_control allowance{tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(workers) + 1};
    tbb::task_arena arena{workers, 0};
};

WorkPool& pool() {
    static WorkPool the_pool;
    return the_pool;
}

}  // namespace

void run_on_pool(std::size_t count, const std::function<void(std::size_t)>& step) {
    if (count == 0) return;
    std::latch done(1);
    std::exception_ptr failure;
    // TBB hands work between threads through code that is not built with ThreadSanitizer, so the
    // hand-offs are also made through these two atomics, where it sees them: what the caller wrote
    // before the steps start is released to every piece of work, and what every piece wrote is
    // released back to the caller before it goes on. They cost one atomic operation per entry.
    std::atomic<bool> started{false};
    std::atomic<std::size_t> pieces_done{0};
    started.store(true, std::memory_order_release);
    pool().arena.enqueue([&] {
        // An exception must not leave an enqueued task (TBB ends the process) nor skip the
        // count-down (the caller would wait for ever): it is carried to the caller instead.
        try {
            // Grain 1: entries differ widely in cost, so each is its own piece of work.
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                              [&](const tbb::blocked_range<std::size_t>& r) {
                                  (void)started.load(std::memory_order_acquire);
                                  for (std::size_t i = r.begin(); i != r.end(); ++i) step(i);
                                  pieces_done.fetch_add(1, std::memory_order_release);
                              });
        } catch (...) {
            failure = std::current_exception();
        }
        done.count_down();
    });
    done.wait();
    (void)pieces_done.load(std::memory_order_acquire);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace mosaiko
