#pragma once

// Reading a picture file: the entry points of the decoding layer. The decoder is picked by the
// file's extension alone, from the format table in decode.cpp (each format's name, head check,
// decoder, the layouts it delivers and its fused path); the content never picks or corrects the
// format, so a misnamed file fails instead of being guessed at. Pictures are read whole into
// memory (bounded by the head check, which refuses an oversized picture before the rest is read),
// which keeps every picture decoder a plain function over bytes; films, which can be gigabytes,
// are read a piece at a time through the descriptor instead (is_film). Apart from decode_as, the
// result comes back upright, turned by the orientation the file records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/formats/formats.h"
#include "imaging/image.h"
#include "imaging/scratch.h"

namespace mosaiko {

std::string extension_of(std::string_view file_name);  // after the last ".", ASCII lower case; "" for ".profile"

// Whether the extension of `file_name` picks a reader: what the album site counts as a picture.
bool has_reader_for(std::string_view file_name);
// Whether the name picks a film's format (MP4, MOV, WebM, …): one that is decoded through the
// file's descriptor a piece at a time, never read whole, whose poster stands for it.
bool is_film(std::string_view file_name);
// The MIME types a browser may know the film `file_name` by, best first, space-separated
// ("video/quicktime video/mp4"); empty for a picture.
std::string_view film_types(std::string_view file_name);

// Opens the file at `path` for reading, picks the decoder by the extension of `file_name`, then
// reads the file whole into `file_buffer` (refusing anything that is not a regular file, so a
// FIFO never blocks) and decodes it, upright. Throws ImagingError with the reason.
void decode_picture(const std::string& path, std::string_view file_name, Image& out, SampleBuffer& file_buffer);

// Decodes a picture already in memory with the decoder that `file_name`'s extension picks, under
// the same limits as decode_picture, and turns it upright. Throws ImagingError with the reason.
void decode_bytes(FileBytes file, std::string_view file_name, Image& out);

// Decodes a picture in memory with the decoder of the format that `extension` ("png", "ico", …)
// picks, naming the format in its reasons as decode_picture does, but neither checks its head
// apart from the decoder's own check nor turns it upright. For a picture inside another file (an
// icon's PNG entries) and for the tests of one format's decoder.
void decode_as(FileBytes file, std::string_view extension, Image& out);

// decode_picture for a picture that is to fit a bound × bound square, read from `fd`, a regular
// file of `file_size` bytes open for reading at its start, in the worker's scratch memory: a
// picture's file goes to scratch.file, read whole, so that the caller can hash and copy the very
// bytes that were decoded; a film's is read at offsets through `fd` and scratch.file is left
// empty, so that the caller copies it from `fd`. Where the decoder can resample while it decodes
// (a JPEG, or a RAW file's JPEG preview; a PNG, PNM or TIFF in strips delivered as 8-bit RGB:
// formats/fitted_rows.h) and the picture needs no turning and is not already at its fitted size,
// the result is scratch.resized,
// the fitted picture exactly as `resample` would make it from the decoded one; otherwise it is
// scratch.decoded, the upright decoded picture as from decode_picture (scratch.resized may then
// have served as room for turning it). Either way scratch.decoded.icc_profile receives the
// file's embedded ICC profile, if it has one, scratch.decoded.taken_ms the date it was taken, if
// known (and taken_offset_minutes its clock's offset), and scratch.picture_width and
// picture_height the upright picture's size. A decoder that picks what to decode by the size
// needed (a camera RAW file's embedded preview or half-size development) picks it for `bound`.
const Image& decode_picture_fitted(int fd, std::uint64_t file_size, std::string_view file_name, std::uint32_t bound,
                                   Scratch& scratch);

// decode_picture_fitted for a picture of which several renditions are made, the largest fitting a
// bound × bound square: the whole upright picture in scratch.decoded, never fitted while it is
// decoded, since each rendition is fitted from it; a decoder that picks what to decode by size
// picks it for the largest rendition.
const Image& decode_picture_whole(int fd, std::uint64_t file_size, std::string_view file_name, std::uint32_t bound,
                                  Scratch& scratch);

// What decoding the file open for reading as `fd`, of `file_size` bytes, will hold at once by its
// header alone: the largest of the decoded samples and the decoder's own buffers that the format's
// head check weighs against the size limit, read at offsets (the descriptor's own offset stays at
// the start) and without decoding anything. A JPEG's frame header is looked for past the head,
// behind its metadata; a HEIF file's boxes are read by libheif, which skips the coded data.
// Nothing when the header declares no size (a film, a head that stops short of it); 0 when the head check refuses the file, which is then never read whole. `bound` is
// that of decode_picture_fitted (when `fitted`) or decode_picture_whole: a picture fitted while it
// is decoded (a JPEG; a PNG, PNM or TIFF whose rows are fitted as they come) answers what that
// holds instead of its whole picture, a camera RAW file what LibRaw
// will hold for its preview or development, read from its structure.
// `profile_bytes`, when given, receives the size of the embedded colour profile where the header
// tells it (a JPEG's ICC chunks, 0 for none).
std::optional<std::uint64_t> declared_decoding_bytes(int fd, std::uint64_t file_size, std::string_view file_name,
                                                     std::uint32_t bound = 0, bool fitted = false,
                                                     std::optional<std::uint64_t>* profile_bytes = nullptr);

}  // namespace mosaiko
