#pragma once

// The film readers as a library that a program loads when the first film turns up, instead of
// linking it: FFmpeg's libraries and the ones they need are about a hundred and twenty shared
// objects, whose loading and relocating costs each start-up about a tenth of a second of processor
// time, with or without a film in the folder. mosaiko-cli loads it so (film_loader.cpp); the other
// programs link the film readers in.
//
// The library hands out its functions through one entry point with C linkage, the only symbol it
// exports; what it needs of the engine it takes from the program that loads it.

#include <cstdint>
#include <string>

#include "imaging/films/film_readers.h"

namespace mosaiko {

struct FilmEntryPoints {
    void (*decode_quicktime)(const ByteSource& film, Image& out);
    void (*decode_matroska)(const ByteSource& film, Image& out);
    void (*decode_avi)(const ByteSource& film, Image& out);
    void (*check_quicktime_head)(FileBytes head, std::uint64_t file_size);
    void (*check_matroska_head)(FileBytes head, std::uint64_t file_size);
    void (*check_avi_head)(FileBytes head, std::uint64_t file_size);
    std::string (*versions)();
    bool (*plays_everywhere)(const ByteSource& film, std::string_view extension);
    void (*make_web_film)(const ByteSource& film, std::string_view extension, std::uint32_t bound, int out_fd);
};

inline constexpr const char* film_entry_points_symbol = "mosaiko_film_entry_points";

}  // namespace mosaiko

// The library's entry point: its functions, for the program that loaded it.
extern "C" const mosaiko::FilmEntryPoints* mosaiko_film_entry_points();
