// A libFuzzer target: MOSAIKO_FUZZ_TARGET names the row of fuzz_entries.h it drives.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

namespace {

const mosaiko::fuzz::Target& this_target() {
    static const mosaiko::fuzz::Target* const target = [] {
        const mosaiko::fuzz::Target* found = mosaiko::fuzz::find_target(MOSAIKO_FUZZ_TARGET);
        if (found == nullptr) {
            std::fprintf(stderr, "no fuzz entry named %s\n", MOSAIKO_FUZZ_TARGET);
            std::abort();
        }
        return found;
    }();
    return *target;
}

// The heap the code under test holds, counted through the sanitizer's allocation hooks: the
// resident size that -rss_limit_mb watches carries AddressSanitizer's own overhead, too coarse to
// see a step that takes twice the memory it may, and -malloc_limit_mb sees single blocks only.
// Signed: blocks allocated before the hooks were installed are subtracted when they are freed.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void on_malloc(const volatile void*, std::size_t size) {
    const std::int64_t now = live_bytes.fetch_add(std::int64_t(size), std::memory_order_relaxed) + std::int64_t(size);
    std::int64_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void on_free(const volatile void* block) {
    // The hook runs before the block is released, while its size is still known.
    live_bytes.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::int64_t before = live_bytes.load(std::memory_order_relaxed);
    peak_bytes.store(before, std::memory_order_relaxed);
    this_target().run({data, size});
    // A step may hold about 1.2 × the decoded-size limit plus the file itself: more is a picture
    // that asks for far more memory than its header was checked for.
    const std::int64_t taken = peak_bytes.load(std::memory_order_relaxed) - before;
    const std::int64_t allowed = std::int64_t(mosaiko::max_decoded_bytes + mosaiko::max_decoded_bytes / 5 + size);
    if (taken > allowed) {
        std::fprintf(
            stderr, "==%s== ERROR: the input (%zu bytes) took %lld MiB of heap at its peak, more than %lld MiB\n",
            MOSAIKO_FUZZ_TARGET, size, static_cast<long long>(taken >> 20), static_cast<long long>(allowed >> 20));
        std::abort();
    }
    return 0;
}
