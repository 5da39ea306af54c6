#pragma once

// What earlier runs made and the last run no longer claims, and `--prune`, which removes it. A
// record names every file any run made in the destination until a prune removes it; a file is
// removed only while it is still the very file that run left (the same size, times, inode and
// device): a file the user put in its place, or one no record names, is never touched. Folders
// are removed only when they are left empty, and never one this run uses. Every removal goes
// through the site's owner, so a link where a folder of the site was is never followed.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/site_folders.h"
#include "gallery/site/site_layout.h"
#include "gallery/record/update_record.h"

namespace mosaiko {

// Every file `record` names, with its stamp: the groups' thumbnails, display images and copies,
// laid out as `layout` says, the albums' pages and downloads, and the files it already kept as left. Names that
// would leave the destination (a record is a file of the user's cache) are passed over.
std::vector<LeftFile> files_of(const UpdateRecord& record, const SiteLayout& layout);

// A file's identity, (device, inode), as a stamp holds it.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// What a prune needs to know of the run it ends.
struct PruneBounds {
    std::set<std::string> asked;     // paths this run's pictures and albums would have, made or not
    std::set<FileIdentity> claimed;  // the files this run's record names (its pages link them)
    std::set<std::string> folders;   // folders this run uses, which stay even when empty
    // The output folders of an album (this run's and the earlier run's: "prev", "img", "view"),
    // tried once an album's page goes: a gone album whose pictures all failed left them empty.
    std::vector<std::string> album_outputs;
};

struct Pruned {
    std::uint64_t files = 0;  // removed
    std::uint64_t kept = 0;   // changed since they were written, left in place and forgotten
};

// Removes the left files that are still as they were left, and then the folders they leave
// empty. `left` keeps what must still be known: files at a path this run's pictures would have.
Pruned prune_left_files(const SiteFolders& site, std::vector<LeftFile>& left, const PruneBounds& bounds);

}  // namespace mosaiko
