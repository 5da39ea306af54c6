#include "imaging/worker_memory.h"

#include <malloc.h>

namespace mosaiko {

namespace {

// Blocks from this size up go back to the system as soon as they are freed. The C library would
// otherwise raise that size as large blocks are freed (up to 32 MiB) and keep what is freed below
// it in each thread's arena for reuse: memory that no reservation of the job's budget counts, and
// that grows with the number of workers (16 AVIFs of 20 MP held 1.4 GB on 15 cores under a 1 GiB
// budget). The buffers a worker reuses from picture to picture stay in its Scratch regardless.
// Fixing that size also fixes how much free memory an arena keeps at its top before giving it
// back, at the C library's 128 KiB: twice the block size, the ratio the library keeps itself,
// spares a photo's small buffers being given back and faulted in again (a worker under the
// budget's pressure gives back all it keeps anyway).
constexpr int smallest_block_handed_back = 8 << 20;

void hand_back_large_blocks() {
    static const bool set = mallopt(M_MMAP_THRESHOLD, smallest_block_handed_back) != 0 &&
                            mallopt(M_TRIM_THRESHOLD, 2 * smallest_block_handed_back) != 0;
    (void)set;
}

}  // namespace

WorkerMemory& this_workers_memory() {
    hand_back_large_blocks();
    thread_local WorkerMemory memory;
    return memory;
}

AdmittedBytes*& admitted_on_this_thread() {
    thread_local AdmittedBytes* admitted = nullptr;
    return admitted;
}

std::int64_t& lcms_bytes_held_on_this_thread() {
    thread_local std::int64_t held = 0;
    return held;
}

}  // namespace mosaiko
