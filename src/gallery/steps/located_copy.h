#pragma once

// An entry's copy without where it was taken (`--originals no-location`, and films under
// `--originals none`): imaging finds what to overwrite, the step writes the copy as ever.

#include <cstdint>
#include <span>
#include <vector>

#include "files/copy_file.h"
#include "files/failure.h"
#include "files/readable_file.h"
#include "gallery/steps/process_entry.h"

namespace mosaiko {

// The copy's bytes: the picture's as it was read, `read`, with its location overwritten.
MaybeFailure picture_without_location(const ListedEntry& listed, std::span<const std::uint8_t> read,
                                      std::vector<std::uint8_t>& cleaned);

// What a film's chunks need on their way to its copy: its location overwritten where it lies.
MaybeFailure film_without_location(const ListedEntry& listed, const ReadableFile& source, ChunkEdit& edit);

// The one note of an entry whose site wants its copy without the location, which Mosaiko cannot
// make of its format: visitors get its display image (a film, its poster) and no copy.
void note_copy_withheld(const ListedEntry& listed, const StepInputs& inputs);

}  // namespace mosaiko
