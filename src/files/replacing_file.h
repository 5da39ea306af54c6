#pragma once

// Putting a file in place whole when it is too big to hold in memory (an album's download): it is
// written through a descriptor into a temporary beside its place, as replace_file writes, and
// renamed over the place once whole. A reader sees the old file or the new one, never half of one.

#include <sys/types.h>

#include <string>

#include "files/failure.h"
#include "files/unique_fd.h"

namespace mosaiko {

class SourceFiles;
struct SitePlace;

// A new file beside `at`, named after it with replace_file's temporary mark and six random letters
// and digits, as mkstemp names its files (which has no form relative to a folder's descriptor);
// `name` receives its name. Closed (-1) with errno set when it cannot be made.
UniqueFd create_temporary_beside(const SitePlace& at, std::string& name);

// The mode open() would give a new file.
mode_t new_file_mode();

// A temporary being filled for `at`, which must outlive it. One that is never put in place is
// removed when it goes.
class ReplacingFile {
public:
    // Begins the temporary, refused with nothing made as replace_file refuses: a symbolic link or
    // anything but a regular file in the place, or a file that `originals` names.
    ReplacingFile(const SitePlace& at, const SourceFiles& originals, MaybeFailure& failure);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // The temporary, open for writing at any offset; -1 when it could not be begun.
    int fd() const { return file_.get(); }
    // Gives the temporary a new file's mode, closes it and renames it over the place. A failure is
    // "cannot write PATH" with what failed and why; the temporary is then gone.
    MaybeFailure put_in_place();

private:
    const SitePlace& at_;
    UniqueFd file_{-1};
    std::string temporary_;
};

}  // namespace mosaiko
