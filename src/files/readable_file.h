#pragma once

// Opening a file of the source folder for reading, once: what is decoded, hashed and copied is
// then one file, read through one descriptor, whatever happens to its name meanwhile. Only
// regular files are ever opened for reading: the type is learnt without opening the file (opening
// a device can have effects; a FIFO would wait for a writer).

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "files/failure.h"
#include "files/unique_fd.h"

namespace mosaiko {

// A regular file open for reading, and its status as it was when it was opened.
struct ReadableFile {
    UniqueFd descriptor{-1};
    struct stat status {};
};

// Opens the regular file that `path` names (links followed) for reading. Fails with the
// operation "cannot open the file" or "cannot read the file's status" and the system's reason,
// or with "not a regular file" as the whole reason when it names a folder, a device, a FIFO or a
// socket, which is then never opened for reading. Whether the failure names the path is the
// caller's: it is "" here.
MaybeFailure open_regular_file(const std::string& path, ReadableFile& opened);

// Whether the file still has the size and modification time it had when it was opened: a file
// written while it was read gives a mix of old and new bytes, which must not be published as
// either.
bool unchanged_since_opened(const ReadableFile& file);

// Reads up to `count` bytes from the descriptor's position; fewer only where the file ends first.
// Answers the number read, or -1 with errno set.
long long read_up_to(int fd, void* to, std::size_t count);
// The same at `offset`, leaving the descriptor's own offset where it was (pread).
long long read_up_to_at(int fd, void* to, std::size_t count, std::uint64_t offset);

}  // namespace mosaiko
