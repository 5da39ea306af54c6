#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/image.h"

namespace mosaiko {

using FileBytes = std::span<const std::uint8_t>;

// One decoder per format, each over the whole file in memory. Each sets `out` (through
// Image::allocate, which enforces the 512 MiB limit before the samples are allocated) or throws
// ImagingError with the decoder's reason. Where the file carries an EXIF or TIFF orientation the
// decoder records it in `out.orientation`; decode_picture turns the picture upright afterwards.
void decode_png(FileBytes file, Image& out);
void decode_jpeg(FileBytes file, Image& out);
void decode_gif(FileBytes file, Image& out);
void decode_webp(FileBytes file, Image& out);
void decode_pnm(FileBytes file, Image& out);
void decode_tiff(FileBytes file, Image& out);
void decode_tga(FileBytes file, Image& out);
void decode_dds(FileBytes file, Image& out);
void decode_bmp(FileBytes file, Image& out);
void decode_ico(FileBytes file, Image& out);
void decode_hdr(FileBytes file, Image& out);
void decode_exr(FileBytes file, Image& out);
void decode_farbfeld(FileBytes file, Image& out);
void decode_qoi(FileBytes file, Image& out);

}  // namespace mosaiko
