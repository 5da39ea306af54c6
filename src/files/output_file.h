#pragma once

// Opening and writing the files of a gallery (page, thumbnails, copies) so that no write ever
// lands outside it: no symbolic link followed at the last component, nothing but regular files,
// never a file of the source folder. Slower than a plain open by one fstat; that is the price.

#include <string>
#include <string_view>

#include "files/failure.h"

#include "files/unique_fd.h"

namespace mosaiko {

class SourceFiles;
struct SitePlace;

// A file of the gallery opened for writing, or why it could not be.
struct OutputFile {
    UniqueFd descriptor{-1};
    MaybeFailure failure;  // why it is not open: a reason alone, for the caller's own operation
    int error = 0;         // the system's error number behind `failure`, if there is one
};

// Opens the file at `at` (a place the site's owner reached) for writing only, creating it with the default permissions when it is missing, and
// empties it. Refused, with nothing emptied: a symbolic link as the last component (a link planted
// in the gallery must not aim our writes at another file; folders that are links are followed as
// usual), anything but a regular file (a FIFO would hold the job until someone read it, a device is
// not ours to write), and, when `originals` is given, a file that an entry of the source folder
// names (reached through a hard link, say). The file is checked once it is open, so what is
// checked is what would be written.
OutputFile open_output_file(const SitePlace& at, const SourceFiles* originals = nullptr);

// Writes all of `bytes` to `fd`, going on after short writes and interruptions. A write that
// fails is reported as `operation` on `path` with the system's reason.
MaybeFailure write_fully(int fd, std::string_view bytes, std::string_view operation, std::string_view path);

}  // namespace mosaiko
