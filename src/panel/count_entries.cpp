/*
 * Counts a folder's own entries through one listing, or the pictures of its whole tree through the
 * album walk; either way the caller waits until the reading is done.
 */
#include "panel/count_entries.h"

#include <cerrno>
#include <cstring>

#include "files/listing.h"
#include "files/quoted.h"
#include "gallery/albums/album_tree.h"
#include "gallery/report/job_report.h"

namespace mosaiko::panel {

std::optional<std::uint64_t> count_entries(const FolderPath& folder) {
    Listing listing(folder);
    if (!listing.is_open()) {
        tell(job_failure("cannot list the source folder " + quoted_path(folder) + ": " + std::strerror(errno)));
        return std::nullopt;
    }
    std::uint64_t count = 0;
    while (listing.next() != nullptr) ++count;
    // Three entries followed by a read error give 4; three and a normal end give 3.
    if (listing.failure()) ++count;
    return count;
}

std::uint64_t count_pictures(const FolderPath& folder) {
    JobReport failures;
    return walk_album_tree(folder, "", SourceBounds(folder, false), failures).pictures;
}

}  // namespace mosaiko::panel
