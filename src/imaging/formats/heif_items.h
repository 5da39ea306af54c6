#pragma once

// The item type of a HEIF file's primary picture, read from its boxes by a small reader of our
// own: what libheif cannot say when it does not know the kind (it answers that the primary item
// does not exist), so that a person is told what the file is.

#include <optional>
#include <string>

#include "imaging/formats/formats.h"

namespace mosaiko {

// The four-letter item type of the primary item ("hvc1", "av01", "unci", "j2k1"); nothing when
// the boxes do not say (no meta, pitm or iinf box, or one cut short).
std::optional<std::string> heif_primary_item_type(FileBytes file);

// "uncompressed" for "unci" and the like: the kinds of HEIF picture libheif 1.15 does not decode,
// in a person's words; nothing for any other type.
std::optional<std::string> unreadable_heif_kind(const std::string& item_type);

}  // namespace mosaiko
