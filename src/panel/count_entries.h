#pragma once

// What the window says a chosen source folder holds: the same listing the job reads, counted once
// when the folder is chosen (a large folder costs one listing, on the main thread).

#include <cstdint>
#include <optional>

#include "state/store.h"

namespace mosaiko::panel {

// Counts what listing `folder` yields, "." and ".." excepted: files, folders, links and hidden
// entries alike; a failure to read the next entry counts as one more and ends the listing.
// Nothing when the folder cannot be listed at all; that prints one diagnostic on stderr.
std::optional<std::uint64_t> count_entries(const FolderPath& folder);

// Counts the pictures an album site of `folder` would hold: in the whole tree, as the album job
// walks it. Folders that cannot be read print their diagnostic on stderr and count nothing.
std::uint64_t count_pictures(const FolderPath& folder);

}  // namespace mosaiko::panel
