#pragma once

// The one owner of a site's folders and files. It opens the destination folder once and reaches
// every folder and file a job makes, replaces, inspects or removes from that descriptor, one
// component at a time, never through a symbolic link: a link planted anywhere below the
// destination (a moved album's folder, `prev` pointing at someone's home) cannot aim a write or a
// removal outside it. Paths are given relative to the destination, "/"-separated
// ("Trip/prev/a.webp"; "" is the destination itself), and every component must be a name: not
// empty, not "." and not "..". The destination itself is the user's choice and may be a link.
//
// Modelled on one owner of every disk touch: the callers compose relative paths, this file alone
// turns them into system calls.

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/failure.h"
#include "files/unique_fd.h"

namespace mosaiko {

// Where one file of the site goes: its folder, held open, and its name in it; `shown` is the
// path as messages print it (the destination joined with the relative path).
struct SitePlace {
    UniqueFd folder{-1};
    std::string name;
    std::string shown;
};

// A folder of the site, open, or why it could not be reached.
struct SiteFolder {
    UniqueFd fd{-1};
    MaybeFailure failure;
    bool missing = false;  // the failure is only that a folder on the way is not there yet
};

// The components of a folder name as a user gives it (`--preview-dir thumbs/small`), or why it
// names no folder inside the destination: an absolute name, a ".." component, or no name at all.
// Empty and "." components (a trailing "/", "./prev") are dropped.
struct FolderName {
    std::vector<std::string> components;
    std::string refusal;           // empty when the name is usable
    std::string relative() const;  // the components joined with "/"
};
FolderName parse_folder_name(std::string_view name);

class SiteFolders {
public:
    SiteFolders(UniqueFd root, std::string destination)
        : root_(std::move(root)), destination_(std::move(destination)) {}

    const std::string& destination() const { return destination_; }
    int root() const { return root_.get(); }
    // `relative` as messages print it: "/srv/site/Trip/prev/a.webp".
    std::string shown(std::string_view relative) const;

    // Lets the folder at `relative` be a symbolic link, followed there alone: the plain gallery's
    // image and preview folders, which a user may keep on another disk. Call before any step runs.
    void allow_linked_folder(std::string relative) { linked_folders_.push_back(std::move(relative)); }

    // The folder at `relative`, made with its parents when `make` and missing. A component that is
    // not a real folder of the site (a link, a file) is refused, naming it.
    SiteFolder open_folder(std::string_view relative, bool make) const;

    // What stands in the way of the folder at `relative` without being a real folder of the site
    // (a link, a file), named; nothing when every component there is a folder or is yet to be
    // made. Makes nothing.
    MaybeFailure check_folder(std::string_view relative) const;

    // The place of the file at `relative`: its folder opened as open_folder does (made when
    // `make_folders`), and its last component. Nothing is opened at the file itself.
    std::optional<SitePlace> place(std::string_view relative, bool make_folders, MaybeFailure& failure) const;

    // The status of what stands at `relative`, no link followed anywhere; nothing when it cannot
    // be reached.
    std::optional<struct stat> status(std::string_view relative) const;

    // Removes the file at `relative` when `still_ours` says yes of its status (taken without
    // following it); answers whether it was removed.
    bool remove_file(std::string_view relative, const std::function<bool(const struct stat&)>& still_ours) const;

    // Removes the folder at `relative` when it is empty; anything else leaves it.
    void remove_empty_folder(std::string_view relative) const;
    // Removes the folder at `relative` when it is empty, then each folder above it that this left
    // empty, up to `above` (which stays): a nested output folder ("thumbs/small") and its parents.
    void remove_empty_folders_up_to(std::string_view relative, std::string_view above) const;

    // Removes from the folder at `relative` the regular files of ours that `is_stray` names: what
    // a job killed while it wrote left there. Only a job that holds the site's lock may ask, so
    // that none of them is still being written.
    void remove_strays(std::string_view relative, bool (*is_stray)(std::string_view name)) const;

private:
    bool may_be_linked(std::string_view relative) const;

    UniqueFd root_;
    std::string destination_;
    std::vector<std::string> linked_folders_;
};

// The destination opened as a folder and locked for the job, or the whole reason why not (a stop).
struct OpenedSite {
    std::optional<SiteFolders> site;
    std::string stop_reason;
};

// Opens `destination` as a folder (made first when `make_missing` and it does not exist) and takes
// the job's lock on that very descriptor, so that a second job through another path or a link to
// the same folder waits its turn. A destination that is no folder (missing, a dangling link, a
// file) stops the job.
OpenedSite open_site(const std::string& destination, bool make_missing);

// Joins two relative site paths: "" + "a" is "a", "Trip" + "prev/a.webp" is "Trip/prev/a.webp".
std::string site_join(std::string_view folder, std::string_view name);

}  // namespace mosaiko
