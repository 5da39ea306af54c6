#pragma once

// The JPEG preview that a camera RAW file carries, found through the file's own structure, for a
// file that LibRaw cannot open (Debian's LibRaw has no Sigma X3F reader; an older LibRaw does not
// know a newer camera). The preview is what the camera showed, so it can still give the file a
// picture. Two structures are read: X3F's directory of sections (an image section of type 2,
// "processed for preview", in format 18, JPEG) and the directories of a TIFF-based RAW (NEF, CR2,
// ARW, DNG, ORF, RW2, …): a JPEGInterchangeFormat stream, or a single strip of a JPEG-compressed
// directory, in the chain of directories and their SubIFDs. Every offset is checked against the
// file's end, and the walks are bounded, so a hostile file cannot make them loop.

#include <cstdint>
#include <optional>

#include "imaging/formats/byte_source.h"

namespace mosaiko {

struct EmbeddedJpeg {
    std::uint64_t offset = 0;             // where its start of image lies in the file
    std::uint64_t length = 0;             // its bytes, all within the file
    std::uint32_t width = 0, height = 0;  // its frame header's
    int orientation = 1;  // the RAW file's own (X3F's rotation, TIFF's Orientation), which the preview follows
};

// What the structure of a RAW file says of its pictures.
struct RawStructure {
    // The largest JPEG preview by its frame header's pixels; nothing when the structure points to
    // none. Only a JPEG in 8 bits that the JPEG reader decodes counts (a RAW file's sensor data is
    // often a lossless JPEG stream).
    std::optional<EmbeddedJpeg> largest_jpeg;
    // A DNG none of whose directories holds a full-size picture (NewSubFileType 0) of any size: a
    // stub, kept for its metadata, whose picture was left out. Every DNG declares its picture so.
    bool dng_without_picture = false;
};

// `file` read at offsets: a few small reads, and the head of each JPEG stream up to its frame
// header.
RawStructure read_raw_structure(const ByteSource& file);

}  // namespace mosaiko
