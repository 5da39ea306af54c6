#pragma once

// Copying an entry into the gallery byte for byte, without ever writing the original: the one
// place where a source file is read for its copy.

#include <string>

#include "files/failure.h"

namespace mosaiko {

class SourceFiles;

// Copies the regular file (or link to one) at `source` to `target`, replacing what is there, and
// gives the copy the source's read, write and execute bits (never set-user-ID, set-group-ID or
// sticky: the copy belongs to whoever runs the job). When `target` already is the source's own
// file the copy is skipped: truncating it would destroy the original. Any other file of the
// source folder at `target` (a hard link in the gallery, say) is refused, as is a symbolic link.
// A failure is "cannot copy it to TARGET", with what failed and why as its reason.
MaybeFailure copy_file(const std::string& source, const std::string& target, const SourceFiles& originals);

}  // namespace mosaiko
