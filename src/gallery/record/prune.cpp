/*
 * Turns the record of an earlier run into a flat list of paths with stamps, and deletes from such
 * a list the files that are still as they were left. files_of builds the paths and drops entries
 * whose recorded names could lead outside the site. prune_left_files then sorts each file into
 * kept for later, claimed by this run, changed or removed, gathering the folders that may have
 * become empty. Those folders are tried last, deepest first.
 */
#include "gallery/record/prune.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "files/counted.h"
#include "files/paths.h"
#include "gallery/record/update_check.h"
#include "gallery/site/renditions.h"

namespace mosaiko {

namespace {

// Whether a path read from the record stays below the destination: a record is a file of the
// user's cache, and what it names is about to be removed.
bool stays_inside(std::string_view relative) {
    // Components are checked one at a time, so "trip/../x" is refused at ".." while a name such as
    // "..x" is accepted. An empty path passes.
    if (relative.starts_with('/')) return false;
    while (!relative.empty()) {
        const auto slash = relative.find('/');
        const std::string_view component = relative.substr(0, slash);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) break;
        relative.remove_prefix(slash + 1);
    }
    return true;
}

// Member names are joined to a folder to make a path, so a slash or a dot name must not get
// through.
bool names_a_file(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// All five fields must agree: a replacement of equal size and modification time is still told
// apart by its inode.
bool same_file_as_left(const FileStamp& now, const FileStamp& recorded) {
    return now.size == recorded.size && now.modified_ns == recorded.modified_ns && now.inode == recorded.inode &&
           now.device == recorded.device && now.changed_ns == recorded.changed_ns;
}

// The folders above `path`, deepest first: "a/b/c.jpg" gives "a/b", "a".
void add_parents(std::string_view path, std::set<std::string>& folders) {
    // Each turn cuts at the last slash, and a path without one adds nothing, so the top of the
    // site is not put in the set.
    for (auto slash = path.rfind('/'); slash != std::string_view::npos; slash = path.rfind('/')) {
        path = path.substr(0, slash);
        folders.insert(std::string(path));
    }
}

}  // namespace

std::vector<LeftFile> files_of(const UpdateRecord& record, const SiteLayout& layout) {
    std::vector<LeftFile> files;
    for (const RecordedGroup& group : record.groups) {
        // The stem of the whole group comes from its first member, so if that name is unusable
        // none of the group's paths can be built.
        if (group.members.empty() || !names_a_file(group.members.front().name) ||
            (!group.album.empty() && !stays_inside(group.album)))
            continue;
        const std::string folder = layout.album_folder(group.album);
        const std::string stem(stem_of(group.members.front().name));
        // Only copies pass a member's name; the other kinds are found by the stem that the group
        // shares.
        const auto path_of = [&](Rendition kind, std::string_view name) {
            return site_join(folder, rendition_path(layout, kind, stem, name));
        };
        // A default stamp marks a rendition that was not recorded, and listing it would give a
        // file with nothing to compare.
        if (group.thumbnail != FileStamp{}) files.push_back({path_of(Rendition::thumbnail, ""), group.thumbnail});
        if (group.display != FileStamp{}) files.push_back({path_of(Rendition::display, ""), group.display});
        if (group.small_thumbnail != FileStamp{})
            files.push_back({path_of(Rendition::small_thumbnail, ""), group.small_thumbnail});
        if (group.web_film != FileStamp{}) files.push_back({path_of(Rendition::web_film, ""), group.web_film});
        for (const RecordedMember& member : group.members)
            if (names_a_file(member.name) && member.copy != FileStamp{})
                files.push_back({path_of(Rendition::copy, member.name), member.copy});
    }
    for (const RecordedPage& page : record.pages)
        if (page.album.empty() || stays_inside(page.album))
            if (is_page_file_name(page.name))
                files.push_back({site_join(layout.album_folder(page.album), page.name), page.page});
    // The archive's name is a constant, so only the album has to be checked.
    for (const RecordedZip& zip : record.zips)
        if (zip.album.empty() || stays_inside(zip.album))
            files.push_back({site_join(layout.album_folder(zip.album), album_zip_name), zip.zip});
    // These entries already hold complete paths below the destination, so they are checked and
    // passed on without going through the layout.
    for (const std::vector<LeftFile>* kept : {&record.left, &record.shared})
        for (const LeftFile& file : *kept)
            if (stays_inside(file.path)) files.push_back(file);
    return files;
}

// Changes `left` in place: afterwards it holds only the files spared because this run asked for
// their paths. Removed, claimed and changed files are all dropped from it.
Pruned prune_left_files(const SiteFolders& site, std::vector<LeftFile>& left, const PruneBounds& bounds) {
    Pruned pruned;
    std::vector<LeftFile> still_known;
    std::set<std::string> emptied;
    for (LeftFile& file : left) {
        // A picture of this run at that path failed: its earlier file is no leftover.
        if (bounds.asked.contains(file.path)) {
            // Moving out of `left` is fine here, since the whole list is replaced after the loop.
            still_known.push_back(std::move(file));
            continue;
        }
        // This run's pages link that very file under another name (a case-only rename on a
        // file system that ignores case): it stays, and is known as theirs now.
        if (bounds.claimed.contains({file.stamp.device, file.stamp.inode})) continue;
        const auto still_ours = [&](const struct stat& status) {
            // A folder, link or device now at the path is left there without adding to the kept
            // count.
            if (!S_ISREG(status.st_mode)) return false;
            if (same_file_as_left(stamp_of(status), file.stamp)) return true;
            // Reached only for a regular file whose stamp differs, so `kept` counts files changed
            // since they were recorded.
            ++pruned.kept;
            return false;
        };
        if (site.remove_file(file.path, still_ours)) {
            ++pruned.files;
            // Only a removal can have emptied a folder, so the parents are noted only after one
            // succeeds.
            add_parents(file.path, emptied);
            const auto slash = file.path.rfind('/');
            // What follows is for an album's main page alone; without a slash the whole path is
            // the name.
            if (file.path.substr(slash == std::string::npos ? 0 : slash + 1) != page_name) continue;
            const std::string album = slash == std::string::npos ? "" : file.path.substr(0, slash);
            // The output folders may be empty without any file of theirs having been removed now.
            // For a page in "trip" and the output "thumbs/small", this adds "trip/thumbs/small",
            // "trip/thumbs" and "trip".
            for (const std::string& output : bounds.album_outputs) {
                const std::string folder = site_join(album, output);
                emptied.insert(folder);
                add_parents(folder, emptied);
            }
        }
    }
    left = std::move(still_known);
    // Deepest first, so that an album's output folders go before the album's own folder.
    std::vector<std::string> folders(emptied.begin(), emptied.end());
    // The set is in alphabetical order, which puts "a" before "a/b"; a child's path is longer than
    // its parent's, so length gives the order needed.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Folders named in `bounds.folders` stay even when nothing is left in them.
    for (const std::string& folder : folders)
        if (!bounds.folders.contains(folder)) site.remove_empty_folder(folder);
    return pruned;
}

}  // namespace mosaiko
