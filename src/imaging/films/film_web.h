#pragma once

// What the web version's parts share inside the film library (film_web_rule.cpp,
// film_transcode.cpp, film_web_output.cpp).

#include <chrono>
#include <string_view>

#include "imaging/films/film_input.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVStream;

namespace mosaiko {

// The demuxer that reads films of `extension` ("mov"), as the format table picks it.
FilmContainer container_of_extension(std::string_view extension);

// The film's picture: its largest video stream, cover art left out; -1 when it has none.
int film_picture_stream(const AVFormatContext& film);

// The time a web version may take: a minute, and twenty times the film's length as its header
// says (a day at most). Encoding a phone's 1080p film takes about its own length on one core; the
// bound is there for a film made to hold a worker for ever, not to hurry an honest one.
std::chrono::steady_clock::duration web_film_time_limit(const AVFormatContext& film);

// The web version's MP4, written through a descriptor the caller opened (read and write, so that
// the index can be moved to the front once the film is whole). No file is opened by name.
class WebFilmOutput {
public:
    explicit WebFilmOutput(int out_fd);
    WebFilmOutput(const WebFilmOutput&) = delete;
    WebFilmOutput& operator=(const WebFilmOutput&) = delete;
    ~WebFilmOutput();

    // A stream for what `encoder` makes (opened); answers its index.
    int add_stream(const AVCodecContext& encoder);
    bool needs_global_header() const;
    void write_header();
    // Writes the encoder's packet, in the encoder's time base, to stream `index`.
    void write(AVPacket& packet, const AVCodecContext& encoder, int index);
    void finish();

private:
    struct Writer;
    Writer* writer_ = nullptr;
    AVFormatContext* context_ = nullptr;
};

}  // namespace mosaiko
