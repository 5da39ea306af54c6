#pragma once

// Files of the user's own that a job keeps outside every gallery (its records in the cache
// folder): read whole, and replaced whole at once, in folders private to the user.

#include <cstdint>
#include <string>
#include <string_view>

#include "files/failure.h"

namespace mosaiko {

// Puts `bytes` at `path` whole: a temporary file beside it (`NAME.XXXXXX`, mkstemp's six letters
// and digits), then a rename, so that a reader sees the old file or the new one. Makes the file's
// folder and that folder's parent when missing, private to the user (0700) as the folders of
// ~/.cache are. Temporaries of the same name that a process killed while it saved left behind are
// removed first, those last written before `started_ns` alone: one job at a time saves there, so
// none of them is still being written. A failure names `operation` and `path`.
MaybeFailure replace_private_file(const std::string& path, std::string_view bytes, std::int64_t started_ns,
                                  const std::string& operation);

}  // namespace mosaiko
