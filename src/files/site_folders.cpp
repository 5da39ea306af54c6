/*
 * Turns paths relative to a destination folder into descriptors and names, and does the site's
 * folder making, inspecting and removing through them. open_site opens and locks the destination
 * and hands that descriptor to SiteFolders. open_folder does the central work: it tries one kernel
 * call, then walks component by component. place builds on it by splitting off the last name, and
 * the status and removal methods build on place or open_folder, so they share its checks. The
 * removals leave alone what they cannot reach.
 */
#include "files/site_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/quoted.h"

namespace mosaiko {

namespace {

// With O_NOFOLLOW and O_DIRECTORY together, a link or a file in a folder's place makes the open
// fail instead of leading elsewhere.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The components of a relative site path; empty when it holds one that is not a name.
std::optional<std::vector<std::string_view>> components_of(std::string_view relative) {
    std::vector<std::string_view> parts;
    // An empty path is valid and gives an empty list, meaning the destination itself; an unusable
    // path gives no list at all.
    if (relative.empty()) return parts;
    if (relative.front() == '/') return std::nullopt;
    while (true) {
        const auto slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        // Stricter than parse_folder_name: "Trip//a" and "Trip/" are refused for their empty part,
        // not tidied. The parts are views into the caller's text, which must outlive them.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.push_back(part);
        if (slash == std::string_view::npos) return parts;
        relative.remove_prefix(slash + 1);
    }
}

// Why the component at `so_far` could not be opened as a folder, in a person's words.
Failure folder_failure(const SiteFolders& site, int parent, std::string_view name, const std::string& so_far,
                       int error) {
    const std::string shown = site.shown(so_far);
    struct stat there {};
    const std::string part(name);
    // Looks again at what stands there, since an error number alone does not tell a link from a
    // file. When it is a folder or cannot be examined, the original error is reported.
    if (::fstatat(parent, part.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(there.st_mode))
            return Failure{"cannot use the folder", shown,
                           "it is a symbolic link, and nothing of the site is written through one"};
        if (!S_ISDIR(there.st_mode))
            return Failure{"cannot use the folder", shown, "something other than a folder is in its place"};
    }
    return system_failure("cannot make the folder", shown, error);
}

// The folder at `relative` below `root` in one call, refused by the kernel itself at any link or
// ".." on the way (openat2 with RESOLVE_NO_SYMLINKS and RESOLVE_BENEATH): what the walk one
// component at a time checks, at the price of one system call. Closed when the kernel has no
// openat2 (before Linux 5.6, or a sandbox that filters it): the walk then answers.
UniqueFd open_beneath(int root, const std::string& relative) {
    // Zeroed because openat2 refuses a nonzero mode when no file is being created.
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return UniqueFd(static_cast<int>(::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how)));
}

}  // namespace

std::string FolderName::relative() const {
    std::string joined;
    for (const std::string& part : components) joined = site_join(joined, part);
    return joined;
}

// Drops empty and "." parts: "./thumbs//small/" gives "thumbs" and "small". The result is in the
// form that open_folder accepts.
FolderName parse_folder_name(std::string_view name) {
    FolderName parsed;
    if (name.starts_with('/')) {
        parsed.refusal = "it is an absolute path; give a folder inside the destination, such as \"prev\"";
        return parsed;
    }
    while (!name.empty()) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "..") {
            parsed.refusal = "it holds \"..\", which would leave the destination";
            // Parts gathered before the ".." go too, so a refusal never comes with a
            // usable-looking half of the name.
            parsed.components.clear();
            return parsed;
        }
        if (!part.empty() && part != ".") parsed.components.emplace_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    if (parsed.components.empty()) parsed.refusal = "it names no folder inside the destination";
    return parsed;
}

std::string site_join(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    if (name.empty()) return std::string(folder);
    std::string joined(folder);
    joined += '/';
    joined += name;
    return joined;
}

std::string SiteFolders::shown(std::string_view relative) const {
    if (relative.empty()) return destination_;
    std::string text = destination_;
    // A destination that ends in "/", such as the root folder, gets no second one: "/" and "a"
    // give "/a".
    if (text.empty() || text.back() != '/') text += '/';
    text += relative;
    return text;
}

bool SiteFolders::may_be_linked(std::string_view relative) const {
    // Whole paths are compared, so allowing "img" does not allow a link at "img/small". A path
    // stored with a trailing "/" would never match, as the walk builds its paths with site_join.
    return std::find(linked_folders_.begin(), linked_folders_.end(), relative) != linked_folders_.end();
}

// Success is an open fd; on failure fd is closed and `failure` says why. Folders made before a
// later component fails are left in place.
SiteFolder SiteFolders::open_folder(std::string_view relative, bool make) const {
    SiteFolder folder;
    const std::optional<std::vector<std::string_view>> parts = components_of(relative);
    if (!parts) {
        folder.failure = Failure{"cannot use the folder", shown(relative), "its name leaves the destination"};
        return folder;
    }
    // Most folders asked for are there already, and are real folders: one call finds them. Anything
    // else (a folder to make, a link, a file in the way) is for the walk below, which also says why.
    if (!parts->empty()) {
        // This refuses every link, allowed ones included, so a folder behind an allowed link is
        // reached by the walk.
        folder.fd = open_beneath(root_.get(), std::string(relative));
        if (folder.fd.is_open()) return folder;
    }
    // The walk replaces folder.fd at each step, so it starts from a duplicate and root_ stays
    // open. The duplicate shares the lock, which closing it does not release. For an empty path
    // the duplicate is the answer.
    folder.fd = UniqueFd(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder.fd.is_open()) {
        folder.failure = system_failure("cannot use the folder", destination_, errno);
        return folder;
    }
    std::string so_far;
    for (const std::string_view part : *parts) {
        so_far = site_join(so_far, part);
        const std::string name(part);
        // EEXIST may mean a folder, a link or a file, or that another thread was quicker; the
        // openat below decides which will do.
        if (make && ::mkdirat(folder.fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            folder.failure = folder_failure(*this, folder.fd.get(), part, so_far, errno);
            folder.fd = UniqueFd(-1);
            return folder;
        }
        const int flags = may_be_linked(so_far) ? folder_flags & ~O_NOFOLLOW : folder_flags;
        UniqueFd next(::openat(folder.fd.get(), name.c_str(), flags));
        if (!next.is_open()) {
            // Saved at once, because the calls made by folder_failure may change errno. The parent
            // must also stay open until that function has looked inside it.
            const int error = errno;
            folder.missing = error == ENOENT;
            folder.failure = folder_failure(*this, folder.fd.get(), part, so_far, error);
            folder.fd = UniqueFd(-1);
            return folder;
        }
        // Each component is opened from its parent's descriptor, so renaming a folder already
        // passed cannot redirect the rest of the walk.
        folder.fd = std::move(next);
    }
    return folder;
}

MaybeFailure SiteFolders::check_folder(std::string_view relative) const {
    SiteFolder folder = open_folder(relative, false);
    if (folder.missing) return std::nullopt;  // made when something goes in it
    return std::move(folder.failure);
}

// "Trip/prev/a.webp" splits at its last "/", index 9, into the folder "Trip/prev" and the name
// "a.webp"; a bare "a.webp" lies in the destination itself. The file need not exist.
std::optional<SitePlace> SiteFolders::place(std::string_view relative, bool make_folders, MaybeFailure& failure) const {
    const auto slash = relative.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        failure = Failure{"cannot use", shown(relative), "it names no file inside the destination"};
        return std::nullopt;
    }
    SiteFolder opened = open_folder(folder, make_folders);
    if (!opened.fd.is_open()) {
        failure = std::move(opened.failure);
        return std::nullopt;
    }
    // Clears what an earlier call may have left, so callers can reuse one variable.
    failure.reset();
    return SitePlace{std::move(opened.fd), std::string(name), shown(relative)};
}

std::optional<struct stat> SiteFolders::status(std::string_view relative) const {
    MaybeFailure failure;
    const std::optional<SitePlace> at = place(relative, false, failure);
    if (!at) return std::nullopt;
    struct stat found {};
    if (::fstatat(at->folder.get(), at->name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return found;
}

// Answers false when the place cannot be reached, the status cannot be read, `still_ours` declines
// or the unlink fails. A folder is not removed even if `still_ours` accepts it, since unlinkat
// without AT_REMOVEDIR refuses one.
bool SiteFolders::remove_file(std::string_view relative,
                              const std::function<bool(const struct stat&)>& still_ours) const {
    MaybeFailure failure;
    const std::optional<SitePlace> at = place(relative, false, failure);
    if (!at) return false;
    struct stat found {};
    if (::fstatat(at->folder.get(), at->name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!still_ours(found)) return false;
    return ::unlinkat(at->folder.get(), at->name.c_str(), 0) == 0;
}

// Failure is expected and ignored: the kernel itself refuses a folder that still holds something.
// An empty path is refused by place, so the destination itself is not removed.
void SiteFolders::remove_empty_folder(std::string_view relative) const {
    MaybeFailure failure;
    const std::optional<SitePlace> at = place(relative, false, failure);
    // A link in the folder's place is not a folder of ours: unlinkat with AT_REMOVEDIR refuses it.
    if (at) (void)::unlinkat(at->folder.get(), at->name.c_str(), AT_REMOVEDIR);
}

void SiteFolders::remove_strays(std::string_view relative, bool (*is_stray)(std::string_view name)) const {
    SiteFolder folder = open_folder(relative, false);
    if (!folder.fd.is_open()) return;
    // The listing takes over the descriptor, and closedir closes it.
    DIR* listing = ::fdopendir(folder.fd.release());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_stray(entry->d_name)) continue;
        struct stat status {};
        // The name alone is not enough: a link, a folder or another user's file that happens to
        // match is kept. Both calls go through the listing's own descriptor, so they act in the
        // folder being read.
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid())
            (void)::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

void SiteFolders::remove_empty_folders_up_to(std::string_view relative, std::string_view above) const {
    // `above` must be `relative` itself or one of its parents, as only lengths are compared. With
    // "thumbs/small" and "", it tries "thumbs/small", then "thumbs", and stops at "". After a
    // folder that is not empty the loop goes on, harmlessly, as its parents are not empty either.
    while (relative.size() > above.size()) {
        remove_empty_folder(relative);
        const auto slash = relative.find_last_of('/');
        relative = relative.substr(0, slash == std::string_view::npos ? 0 : slash);
    }
}

// On success `site` is set and stop_reason is empty; otherwise the reverse.
OpenedSite open_site(const std::string& destination, bool make_missing) {
    OpenedSite opened;
    if (destination.empty()) {
        opened.stop_reason = "no destination folder was chosen";
        return opened;
    }
    // Makes the last component only, not its parents. EEXIST passes even for a file or a dangling
    // link, which the open below then reports.
    if (make_missing && ::mkdir(destination.c_str(), 0777) != 0 && errno != EEXIST) {
        opened.stop_reason =
            "cannot make the destination folder " + quoted_path(destination) + ": " + std::strerror(errno);
        return opened;
    }
    // No O_NOFOLLOW here, unlike in the walk, since the destination may itself be a link.
    UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.is_open()) {
        const int error = errno;
        struct stat there {};
        // lstat sees the link itself while the open failed with ENOENT on its target; both
        // together mean a link to nothing. `error` was saved before because lstat can change
        // errno.
        const bool dangling = ::lstat(destination.c_str(), &there) == 0 && S_ISLNK(there.st_mode) && error == ENOENT;
        opened.stop_reason = "cannot open the destination folder " + quoted_path(destination) + ": " +
                             (dangling ? std::string("it is a symbolic link to nothing") : std::strerror(error));
        return opened;
    }
    // The lock goes with the open descriptor: it ends with the job, or with the process. A file
    // system that keeps no such locks (some network and FUSE ones) lets the job go on unlocked.
    if (::flock(root.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // LOCK_NB makes flock return at once, so a second job stops with this reason instead of
        // hanging.
        opened.stop_reason = "another job is writing the gallery in " + quoted_path(destination);
        return opened;
    }
    // The locked descriptor itself moves into the site, so the lock lasts as long as it or a
    // duplicate is open.
    opened.site.emplace(std::move(root), destination);
    return opened;
}

}  // namespace mosaiko
