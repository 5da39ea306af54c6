#include "imaging/worker_memory.h"

namespace mosaiko {

WorkerMemory& this_workers_memory() {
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
