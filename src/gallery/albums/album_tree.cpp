#include "gallery/albums/album_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "files/file_identity.h"
#include "files/listing.h"
#include "files/paths.h"
#include "files/quoted.h"
#include "gallery/albums/natural_order.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

// A folder met on the walk, with or without pictures; those without any at any depth are dropped
// once the walk is done.
struct Folder {
    Album album;
    std::string path;
    std::vector<std::size_t> children;  // in natural name order
};

struct Walk {
    std::vector<Folder> folders;
    std::set<std::pair<dev_t, ino_t>> seen;  // every real folder, once
    struct stat destination {};
    bool destination_known = false;
    AlbumTree& tree;
    JobReport& report;
    const SourceBounds& bounds;

    void fail(std::string words) {
        report.tell(job_failure(std::move(words)));
        ++tree.failures;
    }
};

// The last component of a folder's path ("/photos/2019/" gives "2019"); "/" for the root.
std::string last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::int64_t modified_ms(const struct stat& status) {
    return std::int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// Whether the listed entry is a symbolic link; file systems that do not say so in the listing are
// asked.
bool is_symbolic_link(int folder_fd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
    struct stat status {};
    return ::fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// Whether the walk may follow the link `name` in the folder `path` to the folder or picture it
// leads to. A link it may not follow is left out, with one note that names it.
bool may_follow(Walk& walk, const std::string& path, const std::string& name, bool is_folder) {
    const std::string link_to = is_folder ? "a link to a folder" : "a link to a file";
    std::string why;
    switch (walk.bounds.judge_link(join_path(path, name))) {
    case LinkTarget::allowed: return true;
    case LinkTarget::outside_source: why = link_to + " outside SOURCE"; break;
    case LinkTarget::system_folder: why = link_to + " in /proc, /sys or /dev, which are never read"; break;
    }
    walk.report.tell(note("listing " + quoted_path(path) + ": leaving out " + quoted_path(name) + ": " + why));
    return false;
}

// Whether the listed entry is the album's own words (a regular file album.md), which are then read
// into the album unless it is a link the bounds do not allow.
bool took_album_text(Walk& walk, std::size_t index, const Listing& listing, const dirent& entry,
                     const struct stat* status) {
    if (entry.d_name != album_text_name || !status || !S_ISREG(status->st_mode)) return false;
    const std::string& path = walk.folders[index].path;
    if (is_symbolic_link(listing.fd(), entry) && !may_follow(walk, path, entry.d_name, false)) return true;
    const std::string file_path = join_path(path, entry.d_name);
    bool failed = false;
    walk.folders[index].album.text = read_album_text(file_path, walk.report, failed);
    if (failed) ++walk.tree.failures;
    // Nothing the run writes may take its place.
    walk.tree.originals.add(file_path, *status);
    return true;
}

// Lists one folder: its pictures go into its album, its sub-folders become folders of the walk.
void list_folder(Walk& walk, std::size_t index) {
    const std::string path = walk.folders[index].path;
    Listing listing(path);
    if (!listing.is_open()) {
        walk.fail("cannot list the folder " + quoted_path(path) + ": " + std::strerror(errno) +
                  "; its pictures are left out");
        return;
    }
    std::vector<std::pair<std::string, struct stat>> sub_folders;
    while (const dirent* entry = listing.next()) {
        const std::string name = entry->d_name;
        if (name.starts_with('.')) continue;  // hidden, AppleDouble "._" files among them
        struct stat status {};
        const bool status_known = ::fstatat(listing.fd(), entry->d_name, &status, 0) == 0;
        const bool is_folder = status_known && S_ISDIR(status.st_mode);
        if (is_folder && is_left_out_folder(name)) continue;
        if (!is_folder && took_album_text(walk, index, listing, *entry, status_known ? &status : nullptr)) continue;
        if (!is_folder && !is_picture_name(name)) {
            ++walk.tree.left_out;
            continue;
        }
        if (!is_valid_utf8(name)) {
            walk.fail("listing " + quoted_path(path) + ": the name " + quoted_path(name) +
                      " is not valid UTF-8, so no page can link it: left out");
            continue;
        }
        // Judged where the link stands, once: what lies below a folder it may follow is walked as is.
        if (status_known && is_symbolic_link(listing.fd(), *entry) && !may_follow(walk, path, name, is_folder))
            continue;
        if (is_folder) {
            sub_folders.emplace_back(name, status);
            continue;
        }
        Album& album = walk.folders[index].album;
        const std::string file_path = join_path(path, name);
        // A dangling link still gets its step, which says what is wrong with it.
        album.pictures.push_back(
            {{{file_path, name}, std::string(stem_of(name))}, status_known ? modified_ms(status) : 0});
        if (status_known) walk.tree.originals.add(file_path, status);
    }
    if (const MaybeFailure failure = listing.failure())
        walk.fail(failure->text() + "; the pictures after the failure are left out");

    std::sort(sub_folders.begin(), sub_folders.end(),
              [](const auto& a, const auto& b) { return natural_less(a.first, b.first); });
    for (auto& [name, status] : sub_folders) {
        if (walk.destination_known && same_file(status, walk.destination)) {
            walk.report.tell(note("listing " + quoted_path(path) + ": leaving out " + quoted_path(name) +
                                  ", which is the destination folder"));
            continue;
        }
        // The kernel's folders met as ordinary ones: below a source folder "/", or below the root
        // that a followed link led to.
        if (walk.bounds.is_system_folder(join_path(path, name), status)) {
            walk.report.tell(note("listing " + quoted_path(path) + ": leaving out " + quoted_path(name) +
                                  ": a folder of /proc, /sys or /dev, which are never read"));
            continue;
        }
        if (!walk.seen.insert({status.st_dev, status.st_ino}).second) continue;  // a loop, or a second link
        Folder child;
        const std::string& parent = walk.folders[index].album.relative;
        child.album.relative = parent.empty() ? name : parent + "/" + name;
        child.album.name = name;
        child.path = join_path(path, name);
        walk.folders[index].children.push_back(walk.folders.size());
        walk.folders.push_back(std::move(child));
    }
}

// The albums in page order (each before the albums below it), without the folders that hold no
// picture at any depth.
void keep_albums(Walk& walk, std::size_t index, AlbumTree& tree) {
    const std::size_t at = tree.albums.size();
    tree.albums.push_back(std::move(walk.folders[index].album));
    for (const std::size_t child : walk.folders[index].children) {
        if (walk.folders[child].album.pictures_below == 0) continue;
        tree.albums[at].sub_albums.push_back(tree.albums.size());
        keep_albums(walk, child, tree);
    }
}

// Pictures that share a stem share a thumbnail, and so a tile: a Live Photo's still and its clip,
// a RAW file and its JPEG.
void group_by_stem(Album& album) {
    std::unordered_map<std::string_view, std::size_t> group_of_stem;
    for (std::size_t i = 0; i < album.pictures.size(); ++i) {
        const auto [slot, is_new] = group_of_stem.try_emplace(album.pictures[i].listed.stem, album.groups.size());
        if (is_new) album.groups.emplace_back();
        album.groups[slot->second].members.push_back(i);
        album.pictures[i].group = slot->second;
    }
}

}  // namespace

const std::string& shown_name(const Album& album) { return album.text.title.empty() ? album.name : album.text.title; }

bool is_left_out_folder(std::string_view name) {
    return name.starts_with('.') || name == "@eaDir" || name == "#recycle" || name == "$RECYCLE.BIN" ||
           name == "System Volume Information";
}

AlbumTree walk_album_tree(const std::string& source, const std::string& destination, const SourceBounds& bounds,
                          JobReport& report) {
    AlbumTree tree;
    Walk walk{{}, {}, {}, false, tree, report, bounds};
    walk.destination_known = ::stat(destination.c_str(), &walk.destination) == 0;
    Folder top;
    top.album.name = last_component(source);
    top.path = source;
    struct stat status {};
    if (::stat(source.c_str(), &status) == 0) walk.seen.insert({status.st_dev, status.st_ino});
    walk.folders.push_back(std::move(top));
    // Folders are listed in the order they were met; each is met after its parent, so the counts
    // add up from the last folder back to the first.
    for (std::size_t index = 0; index < walk.folders.size(); ++index) list_folder(walk, index);
    for (std::size_t index = walk.folders.size(); index-- > 0;) {
        Folder& folder = walk.folders[index];
        folder.album.pictures_below += folder.album.pictures.size();
        tree.pictures += folder.album.pictures.size();
        for (const std::size_t child : folder.children)
            folder.album.pictures_below += walk.folders[child].album.pictures_below;
    }
    // Recursion depth is the tree's depth, which the path length limit keeps to about 2,000.
    keep_albums(walk, 0, tree);
    for (Album& album : tree.albums) group_by_stem(album);
    return tree;
}

}  // namespace mosaiko
