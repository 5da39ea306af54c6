#pragma once

// `--prune`: removing from a destination what this program wrote there for entries (and albums)
// that are no longer in the source, known from the record of the earlier run, and nothing else. A
// file is removed only while it is still the very file that run left (the same size, times, inode
// and device): a file the user put in its place, or one the record does not name, is never
// touched. Folders are removed only when they are left empty.

#include <cstdint>
#include <string>
#include <vector>

#include "files/site_folders.h"
#include "gallery/site_layout.h"
#include "gallery/update_check.h"
#include "gallery/update_record.h"
#include "gallery/update_run.h"
#include "state/store.h"

namespace mosaiko {

struct Pruned {
    std::uint64_t files = 0;      // thumbnails, copies and pages removed
    std::uint64_t kept = 0;       // files named by the record that had changed since, left in place
};

// Removes from the site what `earlier` recorded and this run no longer has: the groups of `now`
// (every group of this run, as asked about), and the albums `albums_now`. Every removal goes
// through the site's owner, so a link where a folder of the site was is never followed.
Pruned prune_destination(const SiteFolders& site, const SiteLayout& layout, const UpdateRecord& earlier,
                         const std::vector<GroupPaths>& now, const std::vector<std::string>& albums_now);

// Prunes after the steps of `update` ran (see prune_destination), and says on standard error what
// was removed in the job's report; without a usable earlier record it removes nothing, and says so.
void prune_and_report(const UpdateRun& update, const SiteLayout& layout, const std::vector<std::string>& albums_now,
                      JobReport& report);

}  // namespace mosaiko
