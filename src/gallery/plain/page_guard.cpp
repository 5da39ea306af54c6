/*
 * Decides whether opening the page for writing would destroy a picture folder's own file. The
 * cheap checks come first: a page that is missing, empty or not a regular file has nothing to
 * lose. Only then is the source listed and the file's beginning compared with page_opening.
 */
#include "gallery/plain/page_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_identity.h"
#include "files/listing.h"
#include "gallery/plain/page.h"
#include "files/readable_file.h"
#include "files/site_folders.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

bool is_entry_of(const struct stat& file, const std::string& folder) {
    Listing listing(folder);
    if (!listing.is_open()) return false;  // the job reports an unlistable source itself
    while (const dirent* entry = listing.next()) {
        // Flags of 0 follow links, so a link in the source that leads to the page's file counts as
        // that file. An entry whose status cannot be read is passed over.
        struct stat listed {};
        if (::fstatat(listing.fd(), entry->d_name, &listed, 0) == 0 && same_file(listed, file)) return true;
    }
    return false;
}

bool begins_as_our_page(const SitePlace& at) {
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the file's place.
    UniqueFd file(::openat(at.folder.get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open()) return false;
    std::string head(page_opening.size(), '\0');
    const long long got = read_up_to(file.get(), head.data(), head.size());
    // A file shorter than the opening gives a smaller count, and so is not taken for a page of
    // ours.
    return got == static_cast<long long>(head.size()) && head == page_opening;
}

}  // namespace

bool page_would_replace_a_source_file(const SiteFolders& site, const std::string& page,
                                      const std::string& source_folder) {
    const std::optional<struct stat> existing = site.status(page);
    if (!existing || !S_ISREG(existing->st_mode) || existing->st_size == 0) return false;
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = site.place(page, false, unreachable);
    // Only a page already there can be lost, and the source is listed only then.
    return at && is_entry_of(*existing, source_folder) && !begins_as_our_page(*at);
}

}  // namespace mosaiko
