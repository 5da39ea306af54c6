// The gallery's way to a film's web version (thumbnail.h): the film library's functions, which
// are weak (film_readers.h), behind the descriptor the step holds.
#include <string>

#include "imaging/films/film_readers.h"
#include "imaging/formats/byte_source.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

void check_film_library() {
    if (film_plays_everywhere == nullptr || make_web_film == nullptr)
        throw ImagingError("this program reads no films (it was built without the film library)");
}

}  // namespace

bool film_needs_web_version(int fd, std::uint64_t file_size, std::string_view file_name) {
    check_film_library();
    return !film_plays_everywhere(ByteSource::of_descriptor(fd, file_size), extension_of_name(file_name));
}

void write_web_film(int fd, std::uint64_t file_size, std::string_view file_name, std::uint32_t bound, int out_fd) {
    check_film_library();
    make_web_film(ByteSource::of_descriptor(fd, file_size), extension_of_name(file_name), bound, out_fd);
}

std::uint64_t web_film_peak_bytes(std::uint32_t bound) {
    // x264's "veryfast" on one thread holds its look-ahead, B-frames and reference, each with its
    // padded planes and half-size copies: 69 bytes a pixel, measured at 2048 × 1152 and
    // 2048 × 2048; a square of the bound at 72 covers every film's shape. The muxer's queue and
    // the sound's buffers stay below a MiB.
    return std::uint64_t(bound) * bound * 72 + (std::uint64_t(1) << 20);
}

}  // namespace mosaiko
