#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_set>

#include "gallery/listed_entry.h"
#include "state/progress_cell.h"

namespace mosaiko {

// The files of the source folder, by inode on the source folder's device: no step may truncate
// one of them by writing a thumbnail over it.
struct SourceFiles {
    dev_t device = 0;
    std::unordered_set<ino_t> inodes;
    bool contains(dev_t dev, ino_t inode) const { return dev == device && inodes.count(inode) != 0; }
};

// What a step borrows, read-only, from its job.
struct StepInputs {
    const std::string& destination;
    const std::string& image_dir;
    const std::string& preview_dir;
    float quality;
    std::uint32_t thumbnail_size;
    ProgressCell& progress;
    std::uint64_t entry_count;
    const SourceFiles& source_files;
};

// Makes the entry's WebP thumbnail in the preview folder and its copy in the image folder, then
// adds one share to the progress. On failure it writes one diagnostic to standard error and
// answers false; it never throws.
bool process_entry(ListedEntry listed, const StepInputs& inputs);

}  // namespace mosaiko
