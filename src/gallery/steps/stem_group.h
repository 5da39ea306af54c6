#pragma once

// Entries that share a stem share one thumbnail: their steps run one after another, and the last
// thumbnail written whole is what stays. A picture leads its group: a Live Photo's still and its
// clip (IMG_0001.HEIC, IMG_0001.MOV) show the still, whatever the listing's order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gallery/steps/listed_entry.h"
#include "gallery/steps/process_entry.h"

namespace mosaiko {

// What became of a group of entries that share a stem: what its steps did, or, for a group an
// update run knew to be current, what the record says they did.
struct GroupOutcome {
    std::uint64_t failed = 0;                 // how many members' steps failed
    std::vector<ReportEntry> diagnostics;     // theirs, and a failed write-back's, in order
    std::vector<bool> made;                   // per member: its thumbnail and copy are in place
    std::vector<ContentHash> decoded;         // per member: the hash of the bytes it was decoded from
    bool thumbnail = false;                   // the group's thumbnail is in place, whole
    std::optional<std::size_t> thumbnail_of;  // the member whose thumbnail it holds, when made now
    // That member's facts; the date taken is the first member's that has one (a RAW and its JPEG,
    // a picture and its edited copy, were taken at one moment).
    PictureFacts facts;
};

// Runs the steps of entries that share a stem, and so one thumbnail path, one after another (one
// entry alone is a group too): the films first, then the pictures, each in the order given, so
// that a picture's thumbnail is the one that stays when any picture's could be made (a Live
// Photo's still, not its clip). Every step empties the thumbnail before it reads its entry, so a
// step that fails after a sibling's succeeded would leave the file empty or cut: the last
// thumbnail written whole is then written back, and the file always ends up as one complete
// thumbnail of one of the entries when any of them could be made. Members' results are in the
// order given. When `opened` is given, it holds each member's file, opened before the group began.
GroupOutcome process_stem_group(const std::vector<ListedEntry*>& members, const StepInputs& inputs,
                                std::vector<OpenedSource>* opened = nullptr);

}  // namespace mosaiko
