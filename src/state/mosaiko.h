#pragma once

// The application record: everything the running program holds, owned by the toolkit.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "state/job_handle.h"
#include "state/progress_cell.h"
#include "state/store.h"

namespace mosaiko {

// The application record: all state of the running program. Only the main thread touches its
// fields; the progress cell that `progress` points to is shared with the running job, whose steps
// add to it under the cell's lock.
struct Mosaiko {
    std::optional<std::uint64_t> found_files;
    ProgressHandle progress = std::make_shared<ProgressCell>();
    Store store;
    std::optional<JobHandle> job;
    // How the last job ended, shown below the button until a job starts or a folder is chosen.
    std::optional<std::string> job_ending;
    // The "Albums" checkbox: the next job makes an album site of the source folder tree.
    bool albums = false;
    // The pictures of the source folder tree, counted when the checkbox is on.
    std::optional<std::uint64_t> found_pictures;
};

}  // namespace mosaiko
