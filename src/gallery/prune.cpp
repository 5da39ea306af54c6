/*
 * Removes what an earlier run recorded and the present run no longer has. The present groups
 * become sets of keys, and recorded thumbnails, copies and pages missing from them are deleted if
 * their stamps still match. Files go first and folders after, since a folder can only go once it
 * is empty. Album paths and member names from the record are checked before they become part of a
 * path to delete.
 */
#include "gallery/prune.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "files/counted.h"
#include "files/paths.h"
#include "files/site_folders.h"
#include "files/quoted.h"
#include "gallery/update_run.h"

namespace mosaiko {

namespace {

// Removes the site's file at `path` if it is still the one `recorded` describes.
void remove_if_ours(const SiteFolders& site, const std::string& path, const FileStamp& recorded, Pruned& pruned) {
    const auto still_ours = [&](const struct stat& status) {
        // Something other than a regular file at the path is left alone and not counted as kept.
        if (!S_ISREG(status.st_mode)) return false;
        const FileStamp now = stamp_of(status);
        if (now.size != recorded.size || now.modified_ns != recorded.modified_ns || now.inode != recorded.inode ||
            now.device != recorded.device || now.changed_ns != recorded.changed_ns) {
            // Counted here, inside the check, because the answer of remove_file alone would not
            // tell a changed file from one that could not be removed.
            ++pruned.kept;
            return false;
        }
        return true;
    };
    if (site.remove_file(path, still_ours)) ++pruned.files;
}

// Whether a path read from the record stays below the destination: a record is a file of the
// user's cache, and what it names is about to be removed.
bool stays_inside(std::string_view relative) {
    // An absolute path is refused at once, and the loop then looks at each component: "a/../b"
    // fails at its second one and "a//b" at the empty one. An empty path passes, as does a single
    // slash at the end.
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

// A slash would let a recorded name lead into another folder, so a name must be one plain
// component.
bool names_a_file(std::string_view name) { return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos; }

}  // namespace

Pruned prune_destination(const SiteFolders& site, const SiteLayout& layout, const UpdateRecord& earlier,
                         const std::vector<GroupPaths>& now, const std::vector<std::string>& albums_now) {
    // Both sets are keyed by album together with stem or name, so the same name in two albums
    // gives two separate entries.
    std::set<std::string> groups_now, members_now;
    for (const GroupPaths& group : now) {
        groups_now.insert(group_key(group.album, group.stem));
        for (const std::string& name : group.names) members_now.insert(group_key(group.album, name));
    }
    Pruned pruned;
    for (const RecordedGroup& group : earlier.groups) {
        // The first member gives the stem below, so a group without members, or with an unusable
        // first name or album, is skipped whole.
        if (group.members.empty() || !names_a_file(group.members.front().name) ||
            (!group.album.empty() && !stays_inside(group.album)))
            continue;
        const std::string folder = layout.album_folder(group.album);
        const std::string stem(stem_of(group.members.front().name));
        // The thumbnail belongs to the stem, not to one file: if a.jpg and a.png were recorded and
        // only a.jpg remains, the thumbnail of "a" stays.
        if (!groups_now.contains(group_key(group.album, stem))) {
            remove_if_ours(site, site_join(folder, layout.thumbnail_of(stem)), group.thumbnail, pruned);
            // A default stamp means that no such file was recorded, so there is nothing to compare
            // with or remove.
            if (group.display != FileStamp{})
                remove_if_ours(site, site_join(folder, layout.display_of(stem)), group.display, pruned);
        }
        // Copies are checked even when the group's stem is still present: in the case of a.jpg and
        // a.png, the copy of a.png goes here.
        for (const RecordedMember& member : group.members)
            if (names_a_file(member.name) && member.copy != FileStamp{} &&
                !members_now.contains(group_key(group.album, member.name)))
                remove_if_ours(site, site_join(folder, layout.copy_of(member.name)), member.copy, pruned);
    }
    const std::set<std::string> albums(albums_now.begin(), albums_now.end());
    std::vector<std::string> gone;
    for (const RecordedPage& page : earlier.pages) {
        if (albums.contains(page.album) || (!page.album.empty() && !stays_inside(page.album))) continue;
        remove_if_ours(site, site_join(layout.album_folder(page.album), page_name), page.page, pruned);
        // Noted even if the page itself was kept or already missing, so the album's empty folders
        // are still tried.
        gone.push_back(page.album);
    }
    // The folders of albums that are gone, deepest first, each only when nothing else is left in it.
    std::sort(gone.begin(), gone.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // A path is longer than that of its parent, so sorting by length puts "a/b" before "a".
    for (const std::string& album : gone) {
        const std::string folder = layout.album_folder(album);
        // A nested folder name ("thumbs/small") made its parents too.
        for (std::string output : {layout.preview, layout.display, layout.image})
            while (!output.empty()) {
                site.remove_empty_folder(site_join(folder, output));
                const auto slash = output.find_last_of('/');
                // With "thumbs/small" the first pass tries that folder, the erase leaves "thumbs"
                // for the second, and the next erase empties the string and ends the loop.
                output.erase(slash == std::string::npos ? 0 : slash);
            }
        // The empty album stands for the top of the site, whose folder is not to be removed.
        if (!album.empty()) site.remove_empty_folder(folder);
    }
    return pruned;
}

void prune_and_report(const UpdateRun& update, const SiteLayout& layout, const std::vector<std::string>& albums_now,
                      JobReport& report) {
    // Without an earlier record no file can be shown to be ours, so the function reports that and
    // returns before any removal.
    if (!update.knows_earlier_run()) {
        report.note("mosaiko: prune: nothing removed: nothing is known of an earlier run into " +
                         quoted_path(update.site().destination()));
        return;
    }
    const Pruned pruned = prune_destination(update.site(), layout, update.earlier(), update.asked(), albums_now);
    std::string line = "mosaiko: prune: removed " + counted(pruned.files, "file");
    if (pruned.kept != 0) line += ", kept " + counted(pruned.kept, "file") + " that changed after being written";
    report.note(line);
}

}  // namespace mosaiko
