#pragma once

// Entries that share a stem share one thumbnail: their steps run one after another, and the last
// thumbnail written whole is what stays. A picture leads its group: a Live Photo's still and its
// clip (IMG_0001.HEIC, IMG_0001.MOV) show the still, whatever the listing's order.

#include <cstdint>
#include <vector>

#include "gallery/listed_entry.h"
#include "gallery/process_entry.h"

namespace mosaiko {

// Runs the steps of entries that share a stem, and so one thumbnail path, one after another: the
// films first, then the pictures, each in the order given, so that a picture's thumbnail is the
// one that stays when any picture's could be made; answers how many failed. Every step empties the thumbnail before it reads its
// entry, so a step that fails after a sibling's succeeded would leave the file empty or cut: the
// last thumbnail written whole is then written back, and the file always ends up as one complete
// thumbnail of one of the entries when any of them could be made.
// When `decoded_contents` is given, it receives one hash per member, in the order given, as
// process_entry gives it.
std::uint64_t process_stem_group(const std::vector<ListedEntry*>& members, const StepInputs& inputs,
                                 std::vector<ContentHash>* decoded_contents = nullptr);

}  // namespace mosaiko
