#pragma once

// The LZW code stream of one GIF image, read from its chain of data sub-blocks. Our own rather
// than giflib's: giflib's reader refuses streams that browsers draw (no clear code first, codes
// past the image's last pixel, a table that fills up with no clear code after it, data that stops
// short), while here each of those is a plain outcome that the GIF reader answers as Chromium
// does; and the reader hands over indices as they come, so that no image-sized buffer is held.

#include <cstddef>
#include <cstdint>

#include "imaging/formats/formats.h"

namespace mosaiko {

// Takes an image's colour indices in the order of its code stream.
class GifIndexSink {
public:
    // Returns false once it wants no more: the image is complete, or no pixel still to come would
    // be seen. The decoder then stops decoding, and skips the rest of the data.
    virtual bool take(const std::uint8_t* indices, std::size_t count) = 0;

protected:
    ~GifIndexSink() = default;
};

enum class GifDataEnd {
    complete,   // the end code, the end of the sub-blocks, or the sink wanted no more
    truncated,  // the file ends inside the sub-blocks
    bad_code,   // a code that the table does not hold yet: the data is damaged from there on
};

struct GifDataResult {
    GifDataEnd end;
    std::size_t next;   // just past the sub-blocks' terminator (when complete)
    unsigned bad_code;  // the code, when bad_code
};

// Decodes the code stream whose first sub-block (its length byte) is at `at`, with
// `literal_width` bits a colour index (0 to 8; codes start one bit wider), into `sink`.
GifDataResult decode_gif_lzw(FileBytes file, std::size_t at, unsigned literal_width, GifIndexSink& sink);

// Skips a chain of data sub-blocks at `at`; `next` is past its terminator unless truncated.
GifDataResult skip_gif_sub_blocks(FileBytes file, std::size_t at);

}  // namespace mosaiko
