#pragma once

// Writing an entry's copy into the gallery byte for byte, without ever writing the original.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "files/failure.h"

namespace mosaiko {

class SourceFiles;
struct SitePlace;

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
                       const SitePlace& target, const SourceFiles& originals);

// copy_file for an entry too large to hold (a film): the copy is written from `fd`, the entry's
// descriptor, read at offsets from its start to its end a chunk at a time, so that it is still
// the one file that was opened and decoded. Each chunk is handed to `copied` once it is written,
// so that the caller can hash exactly the bytes published. Whether the entry changed meanwhile is
// the caller's to check afterwards. A chunk that cannot be read fails as "cannot copy it to
// TARGET: cannot read the entry: …".
MaybeFailure copy_file_from(int fd, const struct stat& from, const std::string& source, const SitePlace& target,
                            const SourceFiles& originals, const std::function<void(std::string_view)>& copied);

// copy_file_from with each chunk handed to `edit`, with its offset in the entry, before it is
// written (a film's location overwritten on its way to the copy); `copied` still sees the entry's
// bytes as they were read, which are what its content hash is of.
using ChunkEdit = std::function<void(std::uint64_t offset, std::span<char> chunk)>;
MaybeFailure copy_file_from_edited(int fd, const struct stat& from, const std::string& source, const SitePlace& target,
                                   const SourceFiles& originals, const ChunkEdit& edit,
                                   const std::function<void(std::string_view)>& copied);

}  // namespace mosaiko
