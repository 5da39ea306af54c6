#pragma once

// What the poster's reader and the web version's maker both read from a film's stream and
// frames, so that a poster and the film a visitor plays stand and look the same.

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVStream;
struct AVFrame;

namespace mosaiko {

// The EXIF orientation (1–8) that turns the decoded frame as the stream's display matrix says,
// rounded to quarter turns, with the mirrorings FFmpeg's own player applies.
int orientation_of(const AVStream& stream);

// swscale's name (SWS_CS_…) for the frame's colour matrix; a stream that names none is read as
// BT.709 when it is of high definition and BT.601 below, as players do.
int colour_matrix_of(const AVFrame& frame);

// The full-range formats of old (Motion JPEG's yuvj…) as their plain formats, setting
// `full_range`; any other format as it is.
AVPixelFormat plain_format(AVPixelFormat format, bool& full_range);

}  // namespace mosaiko
