#pragma once

// What TBB copies into the tasks that carry a picture's pieces of rows to its workers (the
// resampler's parallel_for). The pieces go out, and their rows come back, through atomics inside
// Debian's libtbb, which ThreadSanitizer cannot see; `made` states the same order where it can:
// each piece acquires what the picture's thread wrote before it handed the pieces out, and that
// thread acquires every piece's rows before the picture goes on. Only this copy's two addresses
// are read before the acquiring load: tests/tsan.supp names this file for them. Two atomic
// operations a piece of about a millisecond.

#include <oneapi/tbb/blocked_range.h>

#include <atomic>
#include <cstdint>

namespace mosaiko::resample_detail {

template <class MakeRows>
struct PiecesHandedOver {
    std::atomic<std::uint32_t>* made;
    const MakeRows* make_rows;
    void operator()(const tbb::blocked_range<std::uint32_t>& range) const {
        (void)made->load(std::memory_order_acquire);
        (*make_rows)(range);
        made->fetch_add(range.size(), std::memory_order_acq_rel);
    }
};

}  // namespace mosaiko::resample_detail
