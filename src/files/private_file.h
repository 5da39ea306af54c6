#pragma once

// Files of the user's own that a job keeps outside every gallery (its records in the cache
// folder): read whole, and replaced whole at once, in folders private to the user.

#include <cstdint>
#include <string>
#include <mutex>
#include <optional>
#include <string_view>

#include "files/failure.h"
#include "files/unique_fd.h"

namespace mosaiko {

// Puts `bytes` at `path` whole: a temporary file beside it (`NAME.XXXXXX`, mkstemp's six letters
// and digits), then a rename, so that a reader sees the old file or the new one. Makes the file's
// folder and that folder's parent when missing, private to the user (0700) as the folders of
// ~/.cache are. Temporaries of the same name that a process killed while it saved left behind are
// removed first, those last written before `started_ns` alone: one job at a time saves there, so
// none of them is still being written. A failure names `operation` and `path`.
MaybeFailure replace_private_file(const std::string& path, std::string_view bytes, std::int64_t started_ns,
                                  const std::string& operation);

// The whole content of the private file at `path`; nothing when it is missing or unreadable.
std::optional<std::string> read_private_file(const std::string& path);

// Removes the private file at `path`, if it is there.
void remove_private_file(const std::string& path);

// A private file written by appending only, emptied when opened: what is appended reaches the
// file at once, whole (one write of each piece, which workers may append side by side), so that
// a process killed at any moment leaves every piece appended before it whole, and at most a torn
// last one.
class AppendOnlyFile {
public:
    // Opens (making it, private to the user) and empties `path`; a file that cannot be opened
    // takes nothing, silently: what it keeps only saves time.
    explicit AppendOnlyFile(const std::string& path);
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;
    void append(std::string_view piece);

private:
    std::mutex lock_;
    UniqueFd file_;
};

}  // namespace mosaiko
