#pragma once

// The camera RAW reader's choice of what to decode, given how large the picture must be. A RAW
// file carries what the camera showed, as an embedded preview (often the full size, as a JPEG),
// beside the sensor's data, which must be developed: the preview costs a fraction of a
// development, so it serves whenever it is large enough for the thumbnail, and a development is
// made at half size whenever that is still large enough. Knowing the bound is what makes this
// choice possible, so the decode table hands it to this reader as to no other.

#include <cstdint>
#include <optional>

#include "imaging/formats/formats.h"
#include "imaging/image.h"
#include "imaging/scratch.h"

namespace mosaiko {

inline constexpr std::uint32_t unknown_bound = 0;  // no bound known: the largest preview, else a full development

// decode_raw for a picture that is to fit a bound × bound square (or unknown_bound): the file's
// largest embedded preview (JPEG or bitmap) when its long edge is at least `bound`, with its
// ICC profile if it has one; otherwise LibRaw's development (camera white balance, sRGB, 8 bits),
// at half size when that still has a long edge of at least `bound`. A file whose camera or format
// LibRaw does not know can only give its largest JPEG preview, under the same rule, or is
// refused. `out.orientation` receives the RAW file's own orientation, which applies to the
// preview too; a development comes upright. Throws ImagingError with the reason.
void decode_raw_sized(FileBytes file, std::uint32_t bound, Image& out);

// decode_raw_sized into scratch.decoded, except that a JPEG preview that serves and needs no
// turning is fitted while it is decoded, as decode_jpeg_fitted fits a JPEG file (jpeg_fused.h):
// then the result is true and the fitted picture is scratch.resized.
bool decode_raw_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch);

// What decode_raw_fitted (`fitted`) or decode_raw_sized holds for `bound` beside the file open as
// `fd` (of `file_size` bytes), by what LibRaw makes of its structure alone, the raw data unread:
// the preview unpacked and decoded where it serves, else the development's raw data, working
// picture and result; for a file LibRaw does not know, its own preview's decoding. Nothing when
// LibRaw cannot read the structure or no preview serves (the decoder then says why).
std::optional<std::uint64_t> raw_declared_bytes(int fd, std::uint64_t file_size, std::uint32_t bound, bool fitted);

}  // namespace mosaiko
