#pragma once

#include <string>

namespace mosaiko {

// Copies the regular file (or link to one) at `source` to `target`, replacing what is there, and
// gives the copy the source's permission bits. When `target` already is the source's own file the
// copy is skipped: truncating it would destroy the original. Returns an empty string on success,
// otherwise the operation that failed and the system's reason.
std::string copy_file(const std::string& source, const std::string& target);

}  // namespace mosaiko
