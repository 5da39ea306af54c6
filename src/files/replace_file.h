#pragma once

// Putting a whole file in place at once: written beside its place under a temporary name, then
// renamed over it, so that a reader (a visitor of the site) sees the old file or the new one, never
// half of one. A file that already holds exactly these bytes is left alone, so that an unchanged
// run changes no file and no time. Costs reading the old file once.

#include <functional>
#include <string>
#include <string_view>

#include "files/failure.h"

namespace mosaiko {

class SourceFiles;
struct SitePlace;

// Puts `bytes` at `at` (a place the site's owner reached), with the permissions a new file gets.
// Refused, with nothing changed: a symbolic link or anything but a regular file there, and a file
// that `originals` names. A failure is "cannot write PATH" with what failed and why.
MaybeFailure replace_file(const SitePlace& at, std::string_view bytes, const SourceFiles& originals);

// Puts at `at` the file that `write` writes, under the same rules: `write` gets a new temporary
// beside the place, open for reading and writing, and answers its failure (the temporary is then
// removed and the place left as it was). For a file made a piece at a time (a film's web
// version), which is put in place whole even when it is the same as before.
MaybeFailure replace_file_by(const SitePlace& at, const SourceFiles& originals,
                             const std::function<MaybeFailure(int fd)>& write);

// The file replace_file writes first is named after its place, then this mark and six random
// letters and digits ("index.html.mosaiko-tmp-Xk3a9Q"), renamed into place once whole. A process
// killed in between leaves it behind.
inline constexpr std::string_view temporary_mark = ".mosaiko-tmp-";
// Whether `name` is such a temporary.
bool is_replace_temporary(std::string_view name);

}  // namespace mosaiko
