#pragma once

// The part of an entry's step that makes a film's web version (Rendition::web_film): after its
// thumbnail, display image and copy, from the descriptor they were made from, put in place whole
// beside the display image.

#include "files/failure.h"
#include "files/readable_file.h"
#include "gallery/steps/listed_entry.h"
#include "gallery/steps/process_entry.h"

namespace mosaiko {

// Makes the entry's web version when the site makes them and the entry is a film that needs one;
// `made` says whether it did. A web version that cannot be made is a note, not a failure of the
// step: the film keeps its tile, poster and copy, and its page offers it for download. Fails only
// when the entry changed while it was read.
MaybeFailure make_web_film_of(const ListedEntry& listed, const StepInputs& in, const ReadableFile& source, bool& made);

}  // namespace mosaiko
