// Which films every browser plays as they are: the codecs that Chromium, Firefox and Safari all
// decode in the two containers all of them read. A film outside the rule gets a web version; one
// inside it is played from its copy. Decided from the header alone (no frame is decoded), by the
// same demuxer that reads the poster.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>
#include <string_view>

#include "imaging/films/film_input.h"
#include "imaging/films/film_readers.h"
#include "imaging/films/film_web.h"
#include "imaging/image.h"

namespace mosaiko {

FilmContainer container_of_extension(std::string_view extension) {
    if (extension == "webm" || extension == "mkv") return FilmContainer::matroska;
    if (extension == "avi") return FilmContainer::avi;
    if (extension == "mp4" || extension == "m4v" || extension == "mov" || extension == "qt" || extension == "3gp")
        return FilmContainer::quicktime;
    throw ImagingError("not a film's extension: \"" + std::string(extension) + "\"");
}

namespace {

bool is_any_of(AVCodecID codec, std::initializer_list<AVCodecID> codecs) {
    for (const AVCodecID one : codecs)
        if (codec == one) return true;
    return false;
}

// H.264 plays everywhere only in its 8-bit 4:2:0 profiles (Baseline, Main, Extended, High): a
// camera's High 10 or 4:2:2 H.264 plays in none of the browsers of 2024. The header, read without
// decoding, says the profile only in the stream's configuration record (avcC), whose second byte
// is the profile's number; a stream without one is taken as one that may not play.
bool h264_plays(const AVCodecParameters& video) {
    if (video.extradata == nullptr || video.extradata_size < 4 || video.extradata[0] != 1) return false;
    const int profile = video.extradata[1];
    return profile == 66 || profile == 77 || profile == 88 || profile == 100;
}

bool video_plays(const AVCodecParameters& video, bool webm) {
    if (webm) return is_any_of(video.codec_id, {AV_CODEC_ID_VP8, AV_CODEC_ID_VP9, AV_CODEC_ID_AV1});
    if (video.codec_id == AV_CODEC_ID_AV1) return true;
    return video.codec_id == AV_CODEC_ID_H264 && h264_plays(video);
}

bool sound_plays(const AVCodecParameters& sound, bool webm) {
    if (webm) return is_any_of(sound.codec_id, {AV_CODEC_ID_OPUS, AV_CODEC_ID_VORBIS});
    return sound.codec_id == AV_CODEC_ID_AAC;
}

}  // namespace

int film_picture_stream(const AVFormatContext& film) {
    int best = -1;
    std::int64_t best_area = -1;
    for (unsigned i = 0; i < film.nb_streams; ++i) {
        const AVStream& stream = *film.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const std::int64_t area = std::int64_t(stream.codecpar->width) * stream.codecpar->height;
        if (area > best_area) {
            best = static_cast<int>(i);
            best_area = area;
        }
    }
    return best;
}

bool film_plays_everywhere(const ByteSource& source, std::string_view extension) {
    // Matroska that is not WebM, QuickTime and 3GP files, and AVI play in some browsers only.
    const bool webm = extension == "webm";
    if (!webm && extension != "mp4" && extension != "m4v") return false;
    forget_film_log();
    FilmInput input(source, container_of_extension(extension), film_time_limit);
    const AVFormatContext& film = *input.context();
    const int picture = film_picture_stream(film);
    if (picture < 0) return true;  // no picture to play: the poster's reader says why
    for (unsigned i = 0; i < film.nb_streams; ++i) {
        const AVCodecParameters& stream = *film.streams[i]->codecpar;
        if (static_cast<int>(i) == picture && !video_plays(stream, webm)) return false;
        if (stream.codec_type == AVMEDIA_TYPE_AUDIO && !sound_plays(stream, webm)) return false;
    }
    return true;
}

}  // namespace mosaiko
