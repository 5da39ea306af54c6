#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "state/job_handle.h"
#include "state/progress_cell.h"
#include "state/store.h"

namespace mosaiko {

// The application record: all state of the running program, touched by the main thread only.
struct Mosaiko {
    std::optional<std::uint64_t> found_files;
    ProgressHandle progress = std::make_shared<ProgressCell>();
    Store store;
    std::optional<JobHandle> job;
};

}  // namespace mosaiko
