#pragma once

// The shared use of stb_image by the TGA reader. stb_image picks a format by the
// content and reads a cut-short file as zeros, so the reader checks its signature first and may
// pass a check of its own that the data is complete; the size limit is checked on the header,
// before stb_image allocates anything.

#include "imaging/formats/formats.h"

namespace mosaiko {

// Decodes a TGA file with stb_image into 8-bit RGB, or 8-bit RGBA when the file
// has an alpha channel (`always_rgba` forces RGBA). The caller has checked that the content is
// of its format, since stb_image would otherwise pick a format from the content. The size limit
// is checked on the header before stb_image allocates anything; then `check_complete` (when
// given) may refuse a file whose pixel data is cut short, which stb_image would read as zeros.
void decode_with_stb(FileBytes file, Image& out, bool always_rgba, void (*check_complete)(FileBytes file));

}  // namespace mosaiko
