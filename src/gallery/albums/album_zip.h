#pragma once

// Writing an album's download: a ZIP archive of files the site already publishes, each stored as
// it is (pictures and films are compressed already; compressing them again costs time and saves
// nothing), in ZIP64 form where an entry or the archive passes 4 GiB, by libzip. The archive is
// written through a descriptor into a temporary beside its place and renamed into place whole;
// every entry is read through the site's owner from the published file, which is what visitors
// get, never from the source, which may have changed since.

#include <string>
#include <vector>

#include "files/failure.h"
#include "files/site_folders.h"
#include "gallery/record/update_record.h"

namespace mosaiko {

class SourceFiles;

// One file of the download: where it lies in the site, its name in the archive, and its stamp as
// found before the archive was begun. A file that is no longer that very file when its turn comes
// fails the archive, which would otherwise not hold what its fingerprint says.
struct ZipEntry {
    std::string path;  // relative to the destination
    std::string name;
    FileStamp stamp;
};

// Writes the archive of `entries`, in their order, at `at` (a place the site's owner reached);
// refused as replace_file refuses. A failure names the archive, or the entry that could not be
// read, and why.
MaybeFailure write_album_zip(const SiteFolders& site, const SitePlace& at, const std::vector<ZipEntry>& entries,
                             const SourceFiles& originals);

}  // namespace mosaiko
