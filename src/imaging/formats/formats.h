#pragma once

// One reader per picture format: the functions that the format table in imaging/decode.cpp names,
// picking a format by the file's extension. Each format has two: a head check, which runs on the
// first head_bytes of the file before the rest is read, so that a file of the wrong format or
// declaring a picture beyond the memory limit is refused without being loaded; and a decoder over
// the whole file in memory, which delivers 8-bit RGB or RGBA whatever the file stores (converting
// grey, palette, 16-bit, float and CMYK samples as it reads them). A reader throws ImagingError
// with the reason alone; the table adds the format's name, so the readers never repeat it. The
// file being whole in memory keeps every reader a plain function of bytes, at the price of holding
// the file while it is decoded.

#include <cstdint>
#include <span>
#include <string>

#include "imaging/image.h"

namespace mosaiko {

using FileBytes = std::span<const std::uint8_t>;  // a file, or part of one, in memory

// One decoder per format, each over the whole file in memory. Each sets `out` (through
// Image::allocate, which enforces the 512 MiB limit before the samples are allocated) or throws
// ImagingError with the reason only: the decode table (decode.cpp) names the format. Where the
// file carries an EXIF or TIFF orientation the decoder records it in `out.orientation`;
// decode_picture turns the picture upright afterwards. Where it carries EXIF the decoder records
// the date the picture was taken in `out.taken_ms` and
// `out.taken_offset_minutes` (exif.h). The comment gives the layouts delivered.
void decode_png(FileBytes file, Image& out);       // rgb8; rgba8 with alpha or a tRNS chunk
void decode_jpeg(FileBytes file, Image& out);      // rgb8 (grey and CMYK converted)
void decode_gif(FileBytes file, Image& out);       // rgba8 (the first image, on its canvas)
void decode_webp(FileBytes file, Image& out);      // rgb8; rgba8 with alpha or a frame short of the canvas
void decode_pnm(FileBytes file, Image& out);       // rgb8; rgba8 for a PAM with alpha
void decode_tiff(FileBytes file, Image& out);      // rgb8; rgba8 with alpha
void decode_tga(FileBytes file, Image& out);       // rgb8; rgba8 with alpha
void decode_dds(FileBytes file, Image& out);       // rgb8; rgba8 when compressed or with an alpha mask
void decode_bmp(FileBytes file, Image& out);       // rgb8; rgba8 with alpha or pixels runs skip
void decode_ico(FileBytes file, Image& out);       // rgba8; rgb8 for a PNG entry without alpha
void decode_hdr(FileBytes file, Image& out);       // rgb8 (clamped at 1, raised to 1/2.2)
void decode_exr(FileBytes file, Image& out);       // rgb8; rgba8 with alpha
void decode_farbfeld(FileBytes file, Image& out);  // rgba8
void decode_qoi(FileBytes file, Image& out);       // rgb8; rgba8 for four channels
void decode_heif(FileBytes file, Image& out);      // rgb8; rgba8 with alpha
void decode_raw(FileBytes file, Image& out);       // rgb8 (the largest preview, else a development: raw_sized.h)
// Films are read by the film library (imaging/films/film_readers.h).

// Runs `check` (check_decoded_size, check_working_size or Image::allocate) so that its
// SizeLimitError becomes one of the format's own reasons, which the decode table names like the
// others. The decoders whose size refusals have always carried their format's name use it.
template <typename Check>
void as_format_reason(Check&& check) {
    try {
        check();
    } catch (const SizeLimitError& refusal) {
        throw ImagingError(refusal.what());
    }
}

inline constexpr std::size_t head_bytes = 4096;  // read before the rest: every format's fixed header fits

// One header check per format, over the head of a file (its first head_bytes, or all of it when
// it is shorter) and the whole file's size. Each throws ImagingError when the file lacks the
// format's signature, or when the header declares a picture that its decoder would refuse for its
// size, so that such a file is never read whole. A header that runs on past the head is checked
// as far as the head goes. Each decoder runs its check on the whole file too. Beside each, what
// it checks after the signature:
void check_png_head(FileBytes head, std::uint64_t file_size);       // the IHDR size
void check_jpeg_head(FileBytes head, std::uint64_t file_size);      // the frame size, if it lies in the head
void check_gif_head(FileBytes head, std::uint64_t file_size);       // the canvas: the screen, or the first image's
void check_webp_head(FileBytes head, std::uint64_t file_size);      // the canvas of VP8X, VP8 or VP8L
void check_pnm_head(FileBytes head, std::uint64_t file_size);       // the size, once the header is read
void check_tiff_head(FileBytes head, std::uint64_t file_size);      // the first directory's size, if in the head
void check_tga_head(FileBytes head, std::uint64_t file_size);       // the header, its size and stb_image's copy
void check_dds_head(FileBytes head, std::uint64_t file_size);       // the whole header, DX10 part included
void check_bmp_head(FileBytes head, std::uint64_t file_size);       // the info header of any kind, and the size
void check_ico_head(FileBytes head, std::uint64_t file_size);       // the directory: type, count, length
void check_hdr_head(FileBytes head, std::uint64_t file_size);       // the resolution line, if in the head
void check_exr_head(FileBytes head, std::uint64_t file_size);       // the version field: single-part, flat
void check_farbfeld_head(FileBytes head, std::uint64_t file_size);  // the size
void check_qoi_head(FileBytes head, std::uint64_t file_size);       // the channel count and the size
void check_heif_head(FileBytes head, std::uint64_t file_size);      // a HEIF or AVIF brand in the ftyp box
struct ByteSource;
// The HEIF decoder's own size checks on the file's boxes, read through `file` by libheif, which
// skips the coded data: its primary picture's size and libheif's planes, weighed before the file
// is read whole. Throws ImagingError as decode_heif would.
void check_heif_declared(const ByteSource& file);
// The TIFF decoder's size check on its first page's directory, read through `file` wherever it
// lies (often after the picture data, past the head): the page's size in the layout its reader
// fills. Throws ImagingError as decode_tiff would refuse the size.
void check_tiff_declared(const ByteSource& file);
void check_raw_head(FileBytes head, std::uint64_t file_size);  // a RAW container's signature only
// The films' header checks are in imaging/films/film_readers.h.

}  // namespace mosaiko
