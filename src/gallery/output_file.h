#pragma once

#include <cstddef>
#include <string>

#include "imaging/unique_fd.h"

namespace mosaiko {

// A file of the gallery opened for writing, or why it could not be.
struct OutputFile {
    UniqueFd descriptor{-1};
    std::string failure;  // empty when the file is open
    int error = 0;        // the system's error number behind `failure`, if there is one
};

// Opens `path` for writing only, creating it with the default permissions when it is missing and
// emptying it when it is a regular file. Whatever else stands there is refused: a FIFO would hold
// the job until someone read it, and a device is not ours to write.
OutputFile open_output_file(const std::string& path);

// Writes all `size` bytes to `fd`, going on after short writes and interruptions. Answers 0, or
// the system's error number of the write that failed.
int write_fully(int fd, const void* bytes, std::size_t size);

}  // namespace mosaiko
