#pragma once

// Writing an entry's copy into the gallery byte for byte, without ever writing the original.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "files/failure.h"

namespace mosaiko {

class SourceFiles;

// Writes `bytes`, the whole content read from the source entry at `source` whose status (links
// followed, taken when it was opened) is `from`, to `target`, replacing what is there. The copy is
// made from the bytes already read, never from the path again: what is published is exactly what
// was read and decoded, even if another file takes the entry's name meanwhile. The copy gets the
// source's read, write and execute bits (never set-user-ID, set-group-ID or sticky: the copy
// belongs to whoever runs the job). When `target` already is the source's own file the copy is
// skipped: truncating it would destroy the original. Any other file of the source folder at
// `target` (a hard link in the gallery, say) is refused, as is a symbolic link. A failure is
// "cannot copy it to TARGET", with what failed and why as its reason.
MaybeFailure copy_file(std::string_view bytes, const struct stat& from, const std::string& source,
                       const std::string& target, const SourceFiles& originals);

}  // namespace mosaiko
