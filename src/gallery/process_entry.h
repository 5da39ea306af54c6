#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "gallery/listed_entry.h"
#include "state/progress_cell.h"

namespace mosaiko {

// The files that the source folder's entries name (links followed), by device and inode: no
// step may truncate one of them by writing a thumbnail over it.
struct SourceFiles {
    struct Identity {
        dev_t device;
        ino_t inode;
        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& id) const { return std::hash<ino_t>()(id.inode) ^ id.device; }
    };
    std::unordered_set<Identity, IdentityHash> files;
    bool contains(dev_t device, ino_t inode) const { return files.count({device, inode}) != 0; }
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

// A thumbnail that a step wrote whole: where it is and what it holds.
struct WrittenThumbnail {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// Makes the entry's WebP thumbnail in the preview folder and its copy in the image folder, then
// adds one share to the progress. On failure it writes one diagnostic to standard error and
// answers false; it never throws. When `written` is given and the thumbnail was written whole
// (even if the copy then failed), it receives the thumbnail's path and bytes.
bool process_entry(ListedEntry listed, const StepInputs& inputs, WrittenThumbnail* written = nullptr);

}  // namespace mosaiko
