#pragma once

#include <cstddef>
#include <string>

#include "imaging/unique_fd.h"

namespace mosaiko {

class SourceFiles;

// A file of the gallery opened for writing, or why it could not be.
struct OutputFile {
    UniqueFd descriptor{-1};
    std::string failure;  // empty when the file is open
    int error = 0;        // the system's error number behind `failure`, if there is one
};

// Opens `path` for writing only, creating it with the default permissions when it is missing, and
// empties it. Refused, with nothing emptied: a symbolic link as the last component (a link planted
// in the gallery must not aim our writes at another file; folders that are links are followed as
// usual), anything but a regular file (a FIFO would hold the job until someone read it, a device is
// not ours to write), and, when `originals` is given, a file that an entry of the source folder
// names (reached through a hard link, say). The file is checked once it is open, so what is
// checked is what would be written.
OutputFile open_output_file(const std::string& path, const SourceFiles* originals = nullptr);

// Writes all `size` bytes to `fd`, going on after short writes and interruptions. Answers 0, or
// the system's error number of the write that failed.
int write_fully(int fd, const void* bytes, std::size_t size);

}  // namespace mosaiko
