#pragma once

// A film opened for reading through FFmpeg's libraries, fenced in: the demuxer reads only the
// bytes of one ByteSource through our own I/O callbacks, with no protocol, no other file and no
// demuxer but the one the extension picked; nested opens (a reference to another file, a
// playlist) are refused outright; a header that declares more than film_boxes.h allows is refused
// before FFmpeg reads it, and FFmpeg is interrupted once the film's time has passed. FFmpeg's log
// goes nowhere: the last error it logged on this thread is kept, so that a film that fails can say
// why in FFmpeg's own words, once.
//
// Trades: the stream is never probed (no avformat_find_stream_info), which would decode frames
// of every stream to learn what the header already says; a stream whose header lacks its size
// learns it from its first decoded frame.

#include <chrono>
#include <string>

#include "imaging/formats/byte_source.h"

struct AVFormatContext;

namespace mosaiko {
struct Image;
}

namespace mosaiko {

// The demuxers a film may be read with: each serves the extensions of one container family.
enum class FilmContainer { quicktime, matroska, avi };

// The wall time a film may take, header and poster: a film that takes longer (a header FFmpeg
// works through for minutes, a stream that decodes slowly frame after frame) holds up a worker
// that a folder of pictures needs. A phone's 4K clip takes well under a second.
inline constexpr std::chrono::seconds film_time_limit{20};

// The reason given for a film past its time.
std::string past_time_limit_reason(std::chrono::steady_clock::duration time_limit);

class FilmInput {
public:
    // Opens the film in `source` with the demuxer of `container` and reads its header, which must
    // not declare more than film_boxes.h allows. Throws ImagingError with the reason ("cannot read
    // the film's header: …"). FFmpeg is interrupted once `time_limit` has passed from here.
    FilmInput(const ByteSource& source, FilmContainer container, std::chrono::steady_clock::duration time_limit);
    FilmInput(const FilmInput&) = delete;
    FilmInput& operator=(const FilmInput&) = delete;
    ~FilmInput();

    AVFormatContext* context() const { return context_; }

    // Throws ImagingError when the time limit has passed: for the decoding, which FFmpeg's
    // interruption does not reach.
    void check_time() const;

    // Moves the time limit to `time_limit` from when the film was opened: for making its web
    // version, whose time is known only once the header has told the film's length.
    void extend_time_limit(std::chrono::steady_clock::duration time_limit);

private:
    void close();  // frees what was made, in the reverse order
    struct Reader;
    Reader* reader_ = nullptr;
    AVFormatContext* context_ = nullptr;
    std::chrono::steady_clock::duration time_limit_{};
};

// The poster of the film in `source`, read with the demuxer of `container` (the readers of
// formats.h, which give it film_time_limit; a test gives it less). Only the picture's stream is
// read: every other stream's packets are discarded by the demuxer.
void decode_film(const ByteSource& source, FilmContainer container, Image& out,
                 std::chrono::steady_clock::duration time_limit);

// Forgets the last message FFmpeg logged on this thread: called before each film.
void forget_film_log();

// `what` and why, for an FFmpeg error code `error`: its meaning in words a user can act on, then
// the last message FFmpeg logged on this thread, if any, in brackets ("cannot decode the video:
// the file is damaged (Invalid NAL unit size)"). A read error of the source itself gives the
// system's reason instead.
std::string film_reason(const std::string& what, int error);

}  // namespace mosaiko
