#pragma once

// The film library as the rest of the engine sees it: its readers, its header checks and its
// versions, declared weakly.

#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/formats/formats.h"

namespace mosaiko {

struct ByteSource;
// Films, through FFmpeg's libraries, one decoder per family of containers. A film can be
// gigabytes, so these read it a piece at a time from a ByteSource (byte_source.h) instead of
// whole; the decode table gives them the entry's descriptor, or bytes in memory. Each delivers
// the poster, in rgb8: the frame shown at one second, or the first frame of a shorter film, in
// full-range RGB, with `out.orientation` from the stream's display matrix (phones store portrait
// clips turned) and, for wide-gamut primaries, an ICC profile in `out.icc_profile`.
// The film readers live in a library of their own (mosaiko_film), which the programs link and a
// program may leave out: FFmpeg's libraries bring start-up code that some tools cannot run (one
// uses an instruction valgrind does not know), and mosaiko-cli loads it only when the first film
// turns up (film_library.h). Their functions are therefore weak here, null when left out, and the
// decode table then knows no film format.
[[gnu::weak]] void decode_quicktime_film(const ByteSource& film, Image& out);  // MP4, MOV, 3GP
[[gnu::weak]] void decode_matroska_film(const ByteSource& film, Image& out);   // WebM, Matroska
[[gnu::weak]] void decode_avi_film(const ByteSource& film, Image& out);        // AVI

[[gnu::weak]] void check_quicktime_head(FileBytes head,
                                        std::uint64_t file_size);  // a QuickTime box first (ftyp, moov, mdat, …)
[[gnu::weak]] void check_matroska_head(FileBytes head, std::uint64_t file_size);  // the EBML signature
[[gnu::weak]] void check_avi_head(FileBytes head, std::uint64_t file_size);       // a RIFF file of form "AVI "

// Web versions (film_transcode.cpp): what a browser cannot play as it is, made again as a film every
// browser plays. `extension` is the film's as the format table reads it ("mov"), which picks the
// demuxer as it does for the poster.
// Whether the film plays in every browser as it is: H.264 (8-bit 4:2:0) or AV1 in MP4 with AAC
// sound or none, VP8, VP9 or AV1 in WebM with Opus or Vorbis sound or none. Throws ImagingError
// when its header cannot be read.
[[gnu::weak]] bool film_plays_everywhere(const ByteSource& film, std::string_view extension);
// Writes the film's web version to `out_fd` (open for reading and writing, empty, seekable): H.264
// of at most `bound` pixels on its long edge, upright, 8-bit 4:2:0, with AAC sound, as an MP4 whose
// index comes first so that it plays while it loads. Throws ImagingError with the reason.
[[gnu::weak]] void make_web_film(const ByteSource& film, std::string_view extension, std::uint32_t bound, int out_fd);

// The versions of FFmpeg's libraries that shape a poster, for the update record:
// "libavformat 59.27.100, libavcodec 59.37.100, libswscale 6.7.100". A program that loads the film
// library loads it here, and throws ImagingError with the reason when it cannot.
[[gnu::weak]] std::string film_library_versions();  // null when the film library is left out

}  // namespace mosaiko
