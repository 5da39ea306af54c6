// Films through FFmpeg's libraries (FilmInput fences the demuxer in): the poster is the frame shown
// at one second, or the first frame of a film no longer than that, decoded with one thread and
// brought to full-range RGB with the stream's own colour matrix and range. The display matrix
// becomes the picture's orientation, which the decode layer applies as it does a photo's EXIF
// tag. High-dynamic-range films: an HLG film is shown as its SDR-compatible curve reads on an
// ordinary screen (with its BT.2020 primaries brought to sRGB); a PQ film is left as decoded, dim
// and pale, since a faithful tone mapping is more than a thumbnail needs.
// Index of this file, in order (it runs past 300 lines):
// - orientation_of: the EXIF orientation that turns the decoded frame as the stream's display matrix says
// - colour_matrix_of: swscale's name for the stream's colour matrix
// - plain_format: the full-range formats of old (Motion JPEG's) are their plain formats at full range
// - new_frame
// - unknown_video: what a video FFmpeg has no codec for is, by its container's sample entry (its four-letter tag)
// - is_readable
// - picture_stream: the film's picture
// - open_decoder
// - no_longer_than: whether the film lasts no longer than `offset` (in the stream's time base) past its start
// - decode_poster: decodes the poster
// - convert_frame: converts the frame to full-range 8-bit RGB in `out`
// - record_taken: when the film was taken, on the camera's clock
// - decode_film
// - box_type_is
// - decode_quicktime_film
// - decode_matroska_film
// - decode_avi_film
// - check_quicktime_head: MP4 and 3GP files begin with their ftyp box
// - check_matroska_head
// - check_avi_head

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/colour_profile.h"
#include "imaging/exif.h"
#include "imaging/formats/byte_order.h"
#include "imaging/formats/byte_source.h"
#include "imaging/films/ffmpeg_owners.h"
#include "imaging/films/film_frames.h"
#include "imaging/films/film_input.h"
#include "imaging/films/film_readers.h"
#include "imaging/formats/formats.h"

namespace mosaiko {

// The EXIF orientation that turns the decoded frame as the stream's display matrix says,
// rounded to quarter turns, with the mirrorings FFmpeg's own player applies.
int orientation_of(const AVStream& stream) {
    std::size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 1;
    const double angle = av_display_rotation_get(matrix);
    if (std::isnan(angle)) return 1;
    double clockwise = std::fmod(-std::round(angle), 360.0);
    if (clockwise < 0) clockwise += 360.0;
    switch (static_cast<int>(std::lround(clockwise / 90.0)) % 4) {
    case 1: return matrix[3] > 0 ? 5 : 6;
    case 2: {
        const bool across = matrix[0] < 0, upside_down = matrix[4] < 0;
        return across && upside_down ? 3 : across ? 2 : upside_down ? 4 : 1;
    }
    case 3: return matrix[3] < 0 ? 7 : 8;
    default: return matrix[4] < 0 ? 4 : 1;
    }
}

// swscale's name for the stream's colour matrix. A stream that names none is read as BT.709 when
// it is of high definition and BT.601 below, as players do.
int colour_matrix_of(const AVFrame& frame) {
    switch (frame.colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    default: return frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The full-range formats of old (Motion JPEG's) are their plain formats at full range: swscale
// would otherwise set the range itself, behind the back of sws_setColorspaceDetails.
AVPixelFormat plain_format(AVPixelFormat format, bool& full_range) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: full_range = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

namespace {

// The codecs of the video that phones, cameras and the web write into these containers; any
// other stream is refused rather than handed to one of FFmpeg's many rarer decoders.
constexpr AVCodecID readable_codecs[] = {AV_CODEC_ID_H264,  AV_CODEC_ID_HEVC,   AV_CODEC_ID_VP8,
                                         AV_CODEC_ID_VP9,   AV_CODEC_ID_AV1,    AV_CODEC_ID_MPEG4,
                                         AV_CODEC_ID_MJPEG, AV_CODEC_ID_PRORES, AV_CODEC_ID_H263};
constexpr const char* readable_codec_names = "H.264, HEVC, VP8, VP9, AV1, MPEG-4 Part 2, Motion JPEG, ProRes and H.263";
// The decoders FFmpeg may pick for those codecs.
// H.263 is the baseline video of 3GPP phones (a family's clips of 2005–2010), and one of the
// decoders FFmpeg's own fuzzing covers.
constexpr const char* decoder_whitelist =
    "h264,hevc,vp8,libvpx,vp9,libvpx-vp9,libdav1d,libaom-av1,av1,mpeg4,mjpeg,prores,h263";

// A decoder holds reference frames beside the one it returns, each of up to 6 bytes a pixel
// (4:4:4 at 16 bits): 16 bytes a pixel in all keeps a film of 8K UHD (7680 × 4320) within the
// decoded-size limit, and refuses larger frames before any is decoded.
constexpr std::uint64_t decoder_bytes_per_pixel = 16;

// How far past the poster's time the search may read before it settles for what it found: a
// film whose second cannot be reached in that (no key frames, timestamps gone wrong) gives its
// first decodable frame, or a refusal.
constexpr int seconds_past_poster = 10;
constexpr int most_packets = 1200;  // the same bound in packets: 10 seconds at 120 frames a second

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

FramePtr new_frame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

// What a video FFmpeg has no codec for is, by its container's sample entry (its four-letter tag),
// in a person's words: the kinds phones and cameras have begun to write.
std::string unknown_video(std::uint32_t tag) {
    std::string fourcc;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((tag >> shift) & 0xFF);
        fourcc += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    static const std::pair<const char*, const char*> known[] = {{"vvc1", "VVC"},
                                                                {"vvi1", "VVC"},
                                                                {"dav1", "Dolby Vision's AV1"},
                                                                {"dvh1", "Dolby Vision's HEVC"},
                                                                {"dvhe", "Dolby Vision's HEVC"},
                                                                {"dva1", "Dolby Vision's H.264"},
                                                                {"dvav", "Dolby Vision's H.264"},
                                                                {"apv1", "APV"}};
    for (const auto& [entry, name] : known)
        if (fourcc == entry) return std::string("a film in ") + name + " (sample entry " + fourcc + ")";
    if (tag == 0) return "a film whose video FFmpeg does not know";
    return "a film whose video FFmpeg does not know (sample entry " + fourcc + ")";
}

bool is_readable(AVCodecID codec) {
    for (const AVCodecID readable : readable_codecs)
        if (codec == readable) return true;
    return false;
}

// The film's picture: its largest video stream in a codec we read, cover art left out.
int picture_stream(const AVFormatContext& film) {
    int best = -1;
    std::uint64_t best_area = 0;
    std::optional<const AVCodecParameters*> unread;
    for (unsigned i = 0; i < film.nb_streams; ++i) {
        const AVStream& stream = *film.streams[i];
        const AVCodecParameters& parameters = *stream.codecpar;
        if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        if (!is_readable(parameters.codec_id)) {
            unread = &parameters;
            continue;
        }
        const std::uint64_t area =
            std::uint64_t(std::max(parameters.width, 0)) * std::uint64_t(std::max(parameters.height, 0));
        if (best < 0 || area > best_area) {
            best = static_cast<int>(i);
            best_area = area;
        }
    }
    if (best >= 0) return best;
    if (unread && (*unread)->codec_id == AV_CODEC_ID_NONE)
        throw ImagingError(unknown_video((*unread)->codec_tag) + ", which Mosaiko does not read (it reads " +
                           readable_codec_names + ")");
    if (unread)
        throw ImagingError(std::string("its video is in ") + avcodec_get_name((*unread)->codec_id) +
                           ", which Mosaiko does not read (it reads " + readable_codec_names + ")");
    throw ImagingError("the file holds no video, only sound or other data");
}

std::unique_ptr<AVCodecContext, CodecFree> open_decoder(const AVStream& stream) {
    const AVCodecParameters& parameters = *stream.codecpar;
    if (parameters.width > 0 && parameters.height > 0)
        check_working_size(std::uint64_t(parameters.width), std::uint64_t(parameters.height), decoder_bytes_per_pixel,
                           "the video decoder's frames");
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr)
        throw ImagingError(std::string("this FFmpeg has no decoder for its video (") +
                           avcodec_get_name(parameters.codec_id) + ")");
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw std::bad_alloc();
    if (const int status = avcodec_parameters_to_context(decoder.get(), &parameters); status < 0)
        throw ImagingError(film_reason("cannot read the video's parameters", status));
    // One thread a film: the gallery's workers already keep every core busy.
    decoder->thread_count = 1;
    decoder->max_pixels = static_cast<std::int64_t>(max_decoded_bytes / decoder_bytes_per_pixel);
    decoder->pkt_timebase = stream.time_base;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "codec_whitelist", decoder_whitelist, 0);
    const int status = avcodec_open2(decoder.get(), codec, &options);
    av_dict_free(&options);
    if (status < 0) throw ImagingError(film_reason("cannot start the video decoder", status));
    return decoder;
}

// The frames the search has seen: the last one at or before the poster's time, and the first
// decoded, which stands in when the poster's time is never reached.
struct Search {
    std::int64_t poster_time = 0;  // in the stream's time base
    FramePtr before = new_frame();
    FramePtr first = new_frame();
    FramePtr found;  // the poster, once found

    bool has(const FramePtr& frame) const { return frame->data[0] != nullptr; }

    // Takes a decoded frame; answers whether the poster is found.
    bool take(FramePtr& frame) {
        if (!has(first)) av_frame_ref(first.get(), frame.get());
        const std::int64_t time = frame->best_effort_timestamp;
        if (time == AV_NOPTS_VALUE || time == poster_time || (time > poster_time && !has(before))) {
            found = std::move(frame);
            frame = new_frame();
            return true;
        }
        if (time > poster_time) {
            found = std::move(before);
            return true;
        }
        av_frame_unref(before.get());
        av_frame_move_ref(before.get(), frame.get());
        return false;
    }

    // The poster when the search ends without reaching its time: the frame before it, which is the
    // last of a film that ended sooner than its header said, or else the first decoded.
    FramePtr settle() {
        if (has(before)) return std::move(before);
        if (has(first)) return std::move(first);
        return nullptr;
    }
};

// Whether the film lasts no longer than `offset` (in the stream's time base) past its start, as
// its header says; a header that does not say is taken as a longer film.
bool no_longer_than(const AVFormatContext& film, const AVStream& stream, std::int64_t offset) {
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) return stream.duration <= offset;
    if (film.duration != AV_NOPTS_VALUE && film.duration > 0)
        return av_rescale_q(film.duration, AV_TIME_BASE_Q, stream.time_base) <= offset;
    return false;
}

// Decodes the poster: seeks to the key frame before its time and decodes up to it.
FramePtr decode_poster(const FilmInput& input, int index) {
    AVFormatContext& film = *input.context();
    AVStream& stream = *film.streams[index];
    for (unsigned i = 0; i < film.nb_streams; ++i)
        film.streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const auto decoder = open_decoder(stream);

    const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    const std::int64_t one_second = av_rescale_q(1, AVRational{1, 1}, stream.time_base);
    Search search;
    search.poster_time = no_longer_than(film, stream, one_second) ? start : start + one_second;
    // A failed seek leaves the demuxer at the start, from where the search decodes its way there.
    if (search.poster_time > start)
        (void)avformat_seek_file(&film, index, INT64_MIN, search.poster_time, search.poster_time, 0);
    const std::int64_t give_up_after =
        search.poster_time + av_rescale_q(seconds_past_poster, AVRational{1, 1}, stream.time_base);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    FramePtr frame = new_frame();
    if (!packet) throw std::bad_alloc();
    int last_error = 0;
    bool flushed = false;
    for (int packets = 0; !flushed && packets < most_packets;) {
        input.check_time();
        const int read = av_read_frame(&film, packet.get());
        if (read < 0 && read != AVERROR_EOF) last_error = read;
        if (read >= 0 && packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (read >= 0) {
            ++packets;
            if (packet->dts != AV_NOPTS_VALUE && packet->dts > give_up_after) break;
        }
        // At the end of the file (or of what can be read of it), the decoder gives what it holds.
        flushed = read < 0;
        // A frame that no other frame refers to and whose time ends before the poster's need not
        // be decoded at all: that spares a third or more of the work in films with B-frames.
        const bool over_before_poster = !flushed && packet->pts != AV_NOPTS_VALUE && packet->duration > 0 &&
                                        packet->pts + packet->duration <= search.poster_time;
        decoder->skip_frame = over_before_poster ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int sent = avcodec_send_packet(decoder.get(), flushed ? nullptr : packet.get());
        av_packet_unref(packet.get());
        // A damaged packet is skipped: the next key frame may still decode.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) last_error = sent;
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            if (received < 0) {
                last_error = received;
                break;
            }
            if (search.take(frame)) return std::move(search.found);
        }
    }
    if (FramePtr settled = search.settle()) return settled;
    throw ImagingError(
        film_reason("no picture of its video could be decoded", last_error != 0 ? last_error : AVERROR_INVALIDDATA));
}

// Converts the frame to full-range 8-bit RGB in `out`, widened or narrowed by the pixels' aspect
// `aspect` where they are not square (within a factor 4: beyond that the aspect is not believed).
// The flags are those of FFmpeg's own tools (bicubic chroma), so that a poster is the very frame
// that `ffmpeg` extracts, and swscale's fast unscaled path serves the usual case.
void convert_frame(const AVFrame& frame, AVRational aspect, Image& out) {
    if (frame.width <= 0 || frame.height <= 0) throw ImagingError("the video's frame has no pixels");
    std::uint64_t width = std::uint64_t(frame.width);
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den && aspect.num <= 4 * aspect.den &&
        aspect.den <= 4 * aspect.num)
        width = std::max<std::uint64_t>(
            1, (width * std::uint64_t(aspect.num) + std::uint64_t(aspect.den) / 2) / std::uint64_t(aspect.den));
    out.allocate(static_cast<std::uint32_t>(std::min<std::uint64_t>(width, UINT32_MAX)), std::uint32_t(frame.height),
                 PixelLayout::rgb8);

    bool full_range = frame.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = plain_format(static_cast<AVPixelFormat>(frame.format), full_range);
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    if (described == nullptr) throw ImagingError("the video's frames are in a pixel format FFmpeg does not describe");
    const std::unique_ptr<SwsContext, ScalerFree> scaler(
        sws_getContext(frame.width, frame.height, format, int(out.width), int(out.height), AV_PIX_FMT_RGB24,
                       SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        throw ImagingError(std::string("cannot convert the video's frames from ") + described->name + " to RGB");
    if (!(described->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int* coefficients = sws_getCoefficients(colour_matrix_of(frame));
        sws_setColorspaceDetails(scaler.get(), coefficients, full_range ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
    }
    // swscale's vector paths convert whole blocks of pixels: into rows of exactly the picture's
    // width they would write past the last row, or leave a row's last pixels unwritten. They
    // convert into rows padded to whole blocks, which are then copied into the picture.
    const std::size_t padded_row = (std::size_t(out.width + 31) & ~std::size_t(31)) * 3;
    const std::unique_ptr<std::uint8_t, AvFree> converted(
        static_cast<std::uint8_t*>(av_malloc(padded_row * (std::size_t(out.height) + 1))));
    if (!converted) throw std::bad_alloc();
    std::uint8_t* const rows[4] = {converted.get(), nullptr, nullptr, nullptr};
    const int row_bytes[4] = {static_cast<int>(padded_row), 0, 0, 0};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, rows, row_bytes);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.row(y), converted.get() + y * padded_row, out.row_bytes());
}

// A profile for primaries wider than sRGB's, so that the thumbnail is brought to sRGB like a
// photo with a profile; none for BT.709's (sRGB's own) or primaries the stream does not name.
std::vector<std::uint8_t> profile_of(const AVFrame& frame) {
    std::optional<ToneCurve> curve;
    switch (frame.color_trc) {
    case AVCOL_TRC_SMPTE2084: return {};  // PQ: left as decoded
    case AVCOL_TRC_LINEAR: curve = ToneCurve::linear; break;
    case AVCOL_TRC_GAMMA22: curve = ToneCurve::gamma_2_2; break;
    case AVCOL_TRC_GAMMA28: curve = ToneCurve::gamma_2_8; break;
    default: curve = ToneCurve::srgb; break;  // the BT.709 family, and HLG as an ordinary screen shows it
    }
    switch (frame.color_primaries) {
    case AVCOL_PRI_BT2020: return make_rgb_profile({0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}, *curve);
    case AVCOL_PRI_SMPTE432:
        return make_rgb_profile({0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, *curve);
    default: return {};
    }
}

// An ISO 8601 date and time as films write them ("2024-06-01T14:03:05+0200",
// "2024-06-01T12:03:05.000000Z", "2024-06-01 14:03:05"): the instant in milliseconds since 1970 as
// ExifFacts counts it, and the offset written with it (0 for UTC or none). Nothing when it is not
// such a date, or lies before 1980, which stands for a camera that never set its clock (QuickTime
// counts from 1904, a zero there is 1904).
std::optional<std::pair<std::int64_t, int>> iso_time(std::string_view text) {
    if (text.size() < 19 || (text[10] != 'T' && text[10] != ' ') || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    std::string exif_form(text.substr(0, 19));
    exif_form[4] = exif_form[7] = ':';
    exif_form[10] = ' ';
    std::size_t at = 19;
    std::string fraction;
    if (at < text.size() && text[at] == '.')
        while (++at < text.size() && text[at] >= '0' && text[at] <= '9') fraction += text[at];
    std::string offset;
    const std::string_view zone = text.substr(at);
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-'))  // +HHMM
        offset = std::string(zone.substr(0, 3)) + ":" + std::string(zone.substr(3));
    else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-'))  // +HH:MM
        offset = zone;
    else if (!zone.empty() && zone != "Z")
        return std::nullopt;
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    if (exif_form < "1980") return std::nullopt;
    const std::optional<std::int64_t> ms = exif_time_ms(bytes(exif_form), bytes(fraction), bytes(offset));
    if (!ms) return std::nullopt;
    // The offset as exif_time_ms took it: the instant less the wall-clock time read as UTC.
    const std::optional<std::int64_t> wall = exif_time_ms(bytes(exif_form), bytes(fraction), {});
    return std::pair{*ms, int((*wall - *ms) / 60000)};
}

// When the film was taken, on the camera's clock: the date a phone writes with its zone
// (com.apple.quicktime.creationdate), else the container's creation time, which is UTC.
void record_taken(const AVFormatContext& film, int picture_stream, Image& out) {
    const AVDictionary* const where[] = {film.metadata, film.streams[picture_stream]->metadata};
    for (const char* key : {"com.apple.quicktime.creationdate", "creation_time"})
        for (const AVDictionary* metadata : where) {
            const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
            if (entry == nullptr || entry->value == nullptr) continue;
            if (const auto taken = iso_time(entry->value)) {
                out.taken_ms = taken->first;
                out.taken_offset_minutes = taken->second;
                return;
            }
        }
}

// How long the film runs, as its container says; nothing when it does not.
std::optional<std::int64_t> duration_of(const AVFormatContext& film, int picture_stream) {
    if (film.duration != AV_NOPTS_VALUE && film.duration > 0) return film.duration / 1000;  // AV_TIME_BASE is µs
    const AVStream& stream = *film.streams[picture_stream];
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        return av_rescale_q(stream.duration, stream.time_base, AVRational{1, 1000});
    return std::nullopt;
}

}  // namespace

void decode_film(const ByteSource& source, FilmContainer container, Image& out,
                 std::chrono::steady_clock::duration time_limit) {
    forget_film_log();
    FilmInput input(source, container, time_limit);
    AVFormatContext& film = *input.context();
    const int index = picture_stream(film);
    const FramePtr poster = decode_poster(input, index);
    // FFmpeg's own rule, which its tools follow: the container's pixel aspect (an MP4's pasp box,
    // Matroska's display size) before the one the video's own header gives.
    convert_frame(*poster, av_guess_sample_aspect_ratio(&film, film.streams[index], poster.get()), out);
    out.orientation = orientation_of(*film.streams[index]);
    out.icc_profile = profile_of(*poster);
    record_taken(film, index, out);
    out.duration_ms = duration_of(film, index);
}

namespace {

bool box_type_is(FileBytes head, const char* type) { return std::memcmp(head.data() + 4, type, 4) == 0; }

}  // namespace

void decode_quicktime_film(const ByteSource& film, Image& out) {
    decode_film(film, FilmContainer::quicktime, out, film_time_limit);
}
void decode_matroska_film(const ByteSource& film, Image& out) {
    decode_film(film, FilmContainer::matroska, out, film_time_limit);
}
void decode_avi_film(const ByteSource& film, Image& out) {
    decode_film(film, FilmContainer::avi, out, film_time_limit);
}

// MP4 and 3GP files begin with their ftyp box; QuickTime files of old may begin with any of its
// top-level atoms.
void check_quicktime_head(FileBytes head, std::uint64_t) {
    if (head.size() >= 8)
        for (const char* type : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"})
            if (box_type_is(head, type)) return;
    throw ImagingError("not an MP4 or QuickTime film (it does not begin with one of their boxes)");
}

void check_matroska_head(FileBytes head, std::uint64_t) {
    if (head.size() < 4 || be32(head, 0) != 0x1A45DFA3u)
        throw ImagingError("not a Matroska or WebM film (it does not begin with the EBML signature)");
}

void check_avi_head(FileBytes head, std::uint64_t) {
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "AVI ", 4) != 0)
        throw ImagingError("not an AVI film (it does not begin with a RIFF header of form \"AVI \")");
}

}  // namespace mosaiko
