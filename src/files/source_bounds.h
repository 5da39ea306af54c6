#pragma once

// Where the files a gallery publishes may come from. A symbolic link in the source folder can
// lead anywhere: to the user's private pictures (`extra -> ../..` in a shared folder), or to the
// root, whose walk takes in the whole machine and, through /proc, never ends. So by default a
// link is followed only when what it leads to lies inside the source folder (rsync's view of safe
// links); following every link (as `find -L` does) is the user's explicit choice, and even then
// the kernel's folders /proc, /sys and /dev are never entered.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/failure.h"

namespace mosaiko {

// Where a symbolic link leads, as far as a gallery is concerned.
enum class LinkTarget {
    allowed,         // inside the source folder, or, when links are followed, anywhere else
    outside_source,  // out of the source folder, which links may not leave
    system_folder,   // into /proc, /sys or /dev
};

class SourceBounds {
public:
    // `source` as the job was given it; where it really is, links resolved, is learnt here once.
    SourceBounds(const std::string& source, bool follow_links);

    bool follows_links() const { return follow_links_; }

    // Where the symbolic link at `path` leads. A link whose target cannot be resolved counts as
    // leading out of the source folder.
    LinkTarget judge_link(const std::string& path) const;

    // Whether the folder at `path`, of status `status` (links followed), is one of the kernel's
    // (/proc, /sys, /dev, or a proc or sysfs file system mounted elsewhere), whatever path
    // reaches it.
    bool is_system_folder(const std::string& path, const struct stat& status) const;

    // Whether a step may publish the file that `path` named when it was opened as `opened`: it
    // must lie inside the source folder, unless links are followed. Checked on the file that was
    // opened, so that an entry turned into a link after the source was listed is caught too.
    MaybeFailure admits(const std::string& path, const struct stat& opened) const;

private:
    bool holds(std::string_view resolved) const;

    std::string resolved_source_;  // empty when the source folder cannot be resolved: nothing is inside
    bool follow_links_;
    std::vector<std::pair<dev_t, ino_t>> system_folders_;  // /proc, /sys and /dev, those there are
};

}  // namespace mosaiko
