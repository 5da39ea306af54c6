#pragma once

// What a film's header declares, read by a small reader of our own before FFmpeg reads it.
// FFmpeg's MOV demuxer builds an index entry for every sample each track declares, while it reads
// the header, and allocates some tables at the size their count declares: a file of 21 KB that
// declares 40 tracks of 5,000,000 samples took 4.6 GB. The declarations are counted here without
// holding them (the boxes are read through a window of 64 KiB) and a film that declares more than
// any film from a camera, a phone or the web is refused before FFmpeg sees it.
//
// MP4, MOV and 3GP: the tracks in `moov`, the samples of each (`stsz`/`stz2`) and of each movie
// fragment (`trun` in `moof`), and the entries of the tables FFmpeg keeps (`stts`, `ctts`, `stsc`,
// `stco`/`co64`, `stss`, `stps`, `sdtp`, `elst`). Matroska and WebM: the entries of Tracks and the
// cue points of Cues, wherever the SeekHead puts them. A structure that cannot be followed (a box
// cut short, a size beyond the file) is counted as far as it can be read and left to FFmpeg, which
// refuses it in its own words.

#include <cstdint>

#include "imaging/formats/byte_source.h"

namespace mosaiko {

inline constexpr std::uint64_t most_film_tracks = 16;
inline constexpr std::uint64_t most_film_samples = 1'000'000;
inline constexpr std::uint64_t most_film_table_bytes = std::uint64_t(64) << 20;
// Boxes or elements read in all: a header of tens of millions of empty boxes is no film either,
// and reading it would take seconds.
inline constexpr std::uint64_t most_film_boxes = 20'000'000;

struct FilmDeclarations {
    std::uint64_t tracks = 0;
    std::uint64_t samples = 0;       // index entries FFmpeg would make
    std::uint64_t table_bytes = 0;   // what FFmpeg would allocate for the tables, at their declared counts
    std::uint64_t boxes = 0;         // boxes or elements read
    bool compressed_header = false;  // a QuickTime header compressed whole (cmov), which FFmpeg inflates

    bool past_a_limit() const;
    bool too_many_boxes() const { return boxes > most_film_boxes; }
};

// Counts what the header of an MP4/MOV/3GP film, or a Matroska/WebM one, declares. Never throws
// for a damaged file: what cannot be read is not counted. Every declaration is counted, so that a
// refusal names the film's own figures, unless the boxes themselves pass their limit.
FilmDeclarations quicktime_declarations(const ByteSource& film);
FilmDeclarations matroska_declarations(const ByteSource& film);

// Throws ImagingError naming the limit a film passes, in a person's words ("the film declares
// 200,000,000 samples in 40 tracks, more than Mosaiko reads (1,000,000): it is damaged or made
// to exhaust memory").
void refuse_excessive_declarations(const FilmDeclarations& declared);

}  // namespace mosaiko
