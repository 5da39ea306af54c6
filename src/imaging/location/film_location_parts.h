#pragma once

// The film cleaners (location_parts.h): each reads a film's headers through its source, never the
// film whole, and answers the edits that take its location out.

#include <vector>

#include "imaging/formats/byte_source.h"
#include "imaging/location/location_parts.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

// MP4, MOV, 3GP: the moov box and Adobe's XMP box.
Cleaned movie_location_edits(const ByteSource& source, std::vector<ByteEdit>& edits);
// Matroska and WebM: the segment's tags.
Cleaned matroska_location_edits(const ByteSource& source, std::vector<ByteEdit>& edits);

}  // namespace mosaiko
