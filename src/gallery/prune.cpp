/*
 * Deletes the files an earlier run recorded that the present run no longer has, then the folders
 * this leaves empty. prune_destination gathers the present groups into sets of keys, walks the
 * recorded groups and then the recorded pages against them, and checks names from the record
 * before they become paths. Files go through remove_if_ours, which compares each with its recorded
 * stamp and counts the result in one shared Pruned. prune_and_report turns those counts into a
 * line of the report.
 */
#include "gallery/prune.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "files/paths.h"
#include "files/quoted.h"
#include "gallery/update_run.h"

namespace mosaiko {

namespace {

// Removes the file at `path` if it is still the one `recorded` describes.
void remove_if_ours(const std::string& path, const FileStamp& recorded, Pruned& pruned) {
    // stamp_file does not follow links and answers for regular files alone, so a missing file, a
    // folder or a symbolic link ends here, counted neither as removed nor as kept.
    const std::optional<FileStamp> now = stamp_file(path);
    if (!now) return;
    // The mode is not compared, yet a chmod still keeps the file, because it moves the change
    // time.
    if (now->size != recorded.size || now->modified_ns != recorded.modified_ns || now->inode != recorded.inode ||
        now->device != recorded.device || now->changed_ns != recorded.changed_ns) {
        ++pruned.kept;
        return;
    }
    if (::unlink(path.c_str()) == 0) ++pruned.files;
}

// Whether a path read from the record stays below the destination: a record is a file of the
// user's cache, and what it names is about to be removed.
bool stays_inside(std::string_view relative) {
    if (relative.starts_with('/')) return false;
    // Takes one component per turn: "trips/../x" passes "trips" and is turned down at "..", and
    // "a//b" fails on its empty component.
    while (!relative.empty()) {
        const auto slash = relative.find('/');
        const std::string_view component = relative.substr(0, slash);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) break;
        relative.remove_prefix(slash + 1);
    }
    return true;
}

// The name must be a single component, since it is joined to a folder to form a path that may be
// deleted.
bool names_a_file(std::string_view name) { return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos; }

}  // namespace

std::string album_folder(const std::string& destination, const std::string& album) {
    return album.empty() ? destination : join_path(destination, album);
}

Pruned prune_destination(const std::string& destination, const Store& settings, const UpdateRecord& earlier,
                         const std::vector<GroupPaths>& now, const std::vector<std::string>& albums_now) {
    std::set<std::string> groups_now, members_now;
    for (const GroupPaths& group : now) {
        groups_now.insert(group_key(group.album, group.stem));
        for (const std::string& name : group.names) members_now.insert(group_key(group.album, name));
    }
    Pruned pruned;
    std::set<std::string> touched_albums;
    for (const RecordedGroup& group : earlier.groups) {
        // The emptiness test comes first because front() needs a member. An empty album is the
        // destination itself, so it skips the path check.
        if (group.members.empty() || !names_a_file(group.members.front().name) ||
            (!group.album.empty() && !stays_inside(group.album)))
            continue;
        const std::string folder = album_folder(destination, group.album);
        const std::string stem(stem_of(group.members.front().name));
        // The thumbnail belongs to the whole stem: if IMG_1.HEIC and IMG_1.MOV were recorded and
        // the clip alone is gone, the stem is still present, so the thumbnail stays and just the
        // clip's copy is removed below.
        if (!groups_now.contains(group_key(group.album, stem))) {
            remove_if_ours(folder + "/" + settings.preview_dir + "/" + stem + ".webp", group.thumbnail, pruned);
            if (group.display != FileStamp{})
                remove_if_ours(folder + "/" + display_dir + "/" + stem + ".jpg", group.display, pruned);
        }
        for (const RecordedMember& member : group.members)
            if (names_a_file(member.name) && member.copy != FileStamp{} &&
                !members_now.contains(group_key(group.album, member.name)))
                remove_if_ours(join_path(join_path(folder, settings.image_dir + "/"), member.name), member.copy, pruned);
        touched_albums.insert(group.album);
    }
    const std::set<std::string> albums(albums_now.begin(), albums_now.end());
    std::vector<std::string> gone;
    for (const RecordedPage& page : earlier.pages) {
        // A plain site passes {""} as its albums, which keeps the top page here.
        if (albums.contains(page.album) || (!page.album.empty() && !stays_inside(page.album))) continue;
        remove_if_ours(join_path(album_folder(destination, page.album), "index.html"), page.page, pruned);
        gone.push_back(page.album);
    }
    // The folders of albums that are gone, deepest first, each only when nothing else is left in it.
    std::sort(gone.begin(), gone.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Longer names come first, so "trips/2020" goes before "trips", which could not be empty until
    // then. rmdir refuses a folder that still holds anything, such as a page that was kept, and
    // that refusal is ignored.
    for (const std::string& album : gone) {
        const std::string folder = album_folder(destination, album);
        (void)::rmdir((folder + "/" + settings.preview_dir).c_str());
        (void)::rmdir((folder + "/" + display_dir).c_str());
        (void)::rmdir(join_path(folder, settings.image_dir).c_str());
        if (!album.empty()) (void)::rmdir(folder.c_str());
    }
    return pruned;
}

void prune_and_report(const UpdateRun& update, const std::string& destination, const Store& settings,
                      const std::vector<std::string>& albums_now, JobReport& report) {
    if (!update.knows_earlier_run()) {
        report.note("mosaiko: prune: nothing removed: nothing is known of an earlier run into " +
                         quoted_path(destination));
        return;
    }
    const Pruned pruned = prune_destination(destination, settings, update.earlier(), update.asked(), albums_now);
    std::string line = "mosaiko: prune: removed " + std::to_string(pruned.files) + " files";
    if (pruned.kept != 0) line += ", kept " + std::to_string(pruned.kept) + " that were changed since they were written";
    report.note(line);
}

}  // namespace mosaiko
