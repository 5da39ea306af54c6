// A film's web version: decoded as its poster is (one thread, the same fenced-in demuxer, the
// same decoders), each frame brought to the display size, upright, as 8-bit 4:2:0 BT.709, and
// encoded with x264 at a constant quality; its first sound track decoded and encoded as AAC.
// Every other stream, and every piece of metadata (a phone's location among them), is left out.
// Trades: a high-dynamic-range film is made as its SDR-compatible signal reads on an ordinary
// screen, as its poster is, but with its primaries left as they are (the poster brings a BT.2020
// film's to sRGB through a profile, which a film cannot carry): a phone's HLG film looks a little
// pale. One thread a film, since the gallery's workers keep every core busy.
// Index of this file, in order (it runs past 300 lines):
// - new_frame
// - check
// - open_decoder
// - encode: sends `frame` (null
// - orient_plane: one plane turned as EXIF orientation `orientation` says
// - even_at_least_two
// - first_frame_size: the size of the first frame that decodes, for a film whose header does not say it
// - open_encoder: the H.264 encoder for frames of `width` × `height` in the stream's time base
// - VideoPath::take
// - VideoPath::drain
// - VideoPath::finish
// - aac_rate
// - SoundPath::open
// - SoundPath::queue
// - SoundPath::encode_queued
// - SoundPath::drain
// - SoundPath::finish
// - sound_stream
// - transcode: reads every packet of the two streams and passes each to its way
// - make_web_film

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>

#include "imaging/films/ffmpeg_owners.h"
#include "imaging/films/film_frames.h"
#include "imaging/films/film_readers.h"
#include "imaging/films/film_web.h"
#include "imaging/image.h"

namespace mosaiko {

namespace {

// x264's constant quality: its own default, where the picture of a phone's film looks as it did.
constexpr const char* web_quality = "23";
// A quick preset: the web version is made once, and "veryfast" costs a third of "medium"'s time
// for a tenth more bytes at the same quality.
constexpr const char* web_preset = "veryfast";
// The decoders the sound may be read with: what phones, cameras and the web put beside the film.
constexpr const char* sound_decoders =
    "aac,aac_fixed,mp3,mp3float,opus,libopus,vorbis,libvorbis,alac,flac,ac3,eac3,amrnb,amrwb,adpcm_ima_qt,adpcm_ms,"
    "adpcm_ima_wav,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_f32le,pcm_u8,pcm_mulaw,pcm_alaw";
constexpr const char* video_decoders =
    "h264,hevc,vp8,libvpx,vp9,libvpx-vp9,libdav1d,libaom-av1,av1,mpeg4,mjpeg,prores,h263";

struct ResamplerFree {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Frame new_frame() {
    Frame frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

void check(int status, const char* what) {
    if (status < 0) throw ImagingError(film_reason(what, status));
}

Codec open_decoder(const AVStream& stream, const char* whitelist) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    Codec decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw std::bad_alloc();
    check(avcodec_parameters_to_context(decoder.get(), stream.codecpar), "cannot read the film's parameters");
    decoder->thread_count = 1;
    decoder->max_pixels = static_cast<std::int64_t>(max_decoded_bytes / 16);
    decoder->pkt_timebase = stream.time_base;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "codec_whitelist", whitelist, 0);
    const int status = avcodec_open2(decoder.get(), codec, &options);
    av_dict_free(&options);
    if (status < 0) return nullptr;
    return decoder;
}

// Sends `frame` (null: the end) to `encoder` and writes what comes out.
void encode(AVCodecContext& encoder, const AVFrame* frame, WebFilmOutput& output, int index, AVPacket& packet) {
    check(avcodec_send_frame(&encoder, frame), "cannot encode the web version");
    for (;;) {
        const int received = avcodec_receive_packet(&encoder, &packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        check(received, "cannot encode the web version");
        output.write(packet, encoder, index);
        av_packet_unref(&packet);
    }
}

// One plane turned as EXIF orientation `orientation` says: `to` is `width` × `height` as shown.
void orient_plane(const std::uint8_t* from, int from_stride, int width, int height, std::uint8_t* to, int to_stride,
                  int orientation) {
    const bool across = orientation >= 5;
    const int from_width = across ? height : width, from_height = across ? width : height;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = to + std::ptrdiff_t(y) * to_stride;
        for (int x = 0; x < width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = from_width - 1 - x; break;
            case 3: sx = from_width - 1 - x, sy = from_height - 1 - y; break;
            case 4: sy = from_height - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = from_height - 1 - x; break;
            case 7: sx = from_width - 1 - y, sy = from_height - 1 - x; break;
            case 8: sx = from_width - 1 - y, sy = x; break;
            default: break;
            }
            row[x] = from[std::ptrdiff_t(sy) * from_stride + sx];
        }
    }
}

int even_at_least_two(double size) { return std::max(2, static_cast<int>(std::lround(size / 2)) * 2); }

// The picture's way: decoder, scaler, turning and encoder.
class VideoPath {
public:
    VideoPath(const FilmInput& input, int index, std::uint32_t bound, WebFilmOutput& output);
    AVCodecContext& decoder() { return *decoder_; }
    // Encodes what the decoder gives; a frame that cannot be decoded is passed over.
    void drain(AVPacket& packet);
    void finish(AVPacket& packet);
    bool any_frame() const { return frames_ > 0; }

private:
    void take(const AVFrame& decoded, AVPacket& packet);
    Codec decoder_, encoder_;
    std::unique_ptr<SwsContext, ScalerFree> scaler_;
    Frame decoded_ = new_frame(), scaled_ = new_frame(), shown_ = new_frame();
    WebFilmOutput& output_;
    int out_index_ = -1, orientation_ = 1;
    std::int64_t start_ = 0, last_pts_ = AV_NOPTS_VALUE, frames_ = 0;
};

// The size of the first frame that decodes, for a film whose header does not say it (H.263 in
// 3GP): read from the start, then the demuxer and the decoder are put back where they began.
void first_frame_size(const FilmInput& input, int index, AVCodecContext& decoder, int& width, int& height) {
    AVFormatContext& film = *input.context();
    Packet packet(av_packet_alloc());
    Frame frame = new_frame();
    if (!packet) throw std::bad_alloc();
    for (int packets = 0; packets < 1200 && width <= 0; ++packets) {
        input.check_time();
        if (av_read_frame(&film, packet.get()) < 0) break;
        if (packet->stream_index == index) (void)avcodec_send_packet(&decoder, packet.get());
        av_packet_unref(packet.get());
        if (avcodec_receive_frame(&decoder, frame.get()) >= 0) width = frame->width, height = frame->height;
    }
    if (width <= 0 || height <= 0) throw ImagingError("no picture of its video could be decoded");
    (void)avformat_seek_file(&film, index, INT64_MIN, INT64_MIN, INT64_MIN, 0);
    avcodec_flush_buffers(&decoder);
}

// The H.264 encoder for frames of `width` × `height` in the stream's time base.
Codec open_encoder(const AVFormatContext& film, const AVStream& stream, int width, int height, bool global_header) {
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (x264 == nullptr) throw ImagingError("this FFmpeg has no H.264 encoder (libx264)");
    Codec encoder(avcodec_alloc_context3(x264));
    if (!encoder) throw std::bad_alloc();
    AVCodecContext& e = *encoder;
    e.width = width;
    e.height = height;
    e.pix_fmt = AV_PIX_FMT_YUV420P;
    e.sample_aspect_ratio = {1, 1};
    e.time_base = stream.time_base;
    e.framerate = av_guess_frame_rate(const_cast<AVFormatContext*>(&film), const_cast<AVStream*>(&stream), nullptr);
    e.color_range = AVCOL_RANGE_MPEG;
    e.colorspace = AVCOL_SPC_BT709;
    e.color_primaries = AVCOL_PRI_BT709;
    e.color_trc = AVCOL_TRC_BT709;
    e.thread_count = 1;
    if (global_header) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", web_preset, 0);
    av_dict_set(&options, "crf", web_quality, 0);
    const int status = avcodec_open2(&e, x264, &options);
    av_dict_free(&options);
    check(status, "cannot start the H.264 encoder");
    return encoder;
}

VideoPath::VideoPath(const FilmInput& input, int index, std::uint32_t bound, WebFilmOutput& output) : output_(output) {
    const AVFormatContext& film = *input.context();
    const AVStream& stream = *film.streams[index];
    decoder_ = open_decoder(stream, video_decoders);
    if (!decoder_)
        throw ImagingError(std::string("cannot decode its video (") + avcodec_get_name(stream.codecpar->codec_id) +
                           ")");
    orientation_ = orientation_of(stream);
    int in_width = stream.codecpar->width > 0 ? stream.codecpar->width : decoder_->width;
    int in_height = stream.codecpar->height > 0 ? stream.codecpar->height : decoder_->height;
    if (in_width <= 0 || in_height <= 0) first_frame_size(input, index, *decoder_, in_width, in_height);
    const AVRational aspect =
        av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(&film), const_cast<AVStream*>(&stream), nullptr);
    double width = in_width, height = in_height;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num <= 4 * aspect.den && aspect.den <= 4 * aspect.num)
        width = width * aspect.num / aspect.den;
    const double scale = std::min(1.0, double(bound) / std::max(width, height));
    const int stored_width = even_at_least_two(width * scale), stored_height = even_at_least_two(height * scale);
    const bool across = orientation_ >= 5;
    encoder_ = open_encoder(film, stream, across ? stored_height : stored_width, across ? stored_width : stored_height,
                            output.needs_global_header());
    out_index_ = output.add_stream(*encoder_);
    start_ = film.start_time != AV_NOPTS_VALUE ? av_rescale_q(film.start_time, AV_TIME_BASE_Q, stream.time_base) : 0;
    for (AVFrame* frame : {scaled_.get(), shown_.get()}) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = frame == scaled_.get() ? stored_width : encoder_->width;
        frame->height = frame == scaled_.get() ? stored_height : encoder_->height;
        check(av_frame_get_buffer(frame, 0), "cannot start the web version");
    }
}

void VideoPath::take(const AVFrame& decoded, AVPacket& packet) {
    bool full_range = decoded.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = plain_format(static_cast<AVPixelFormat>(decoded.format), full_range);
    SwsContext* const before = scaler_.get();
    SwsContext* scaler = sws_getCachedContext(scaler_.release(), decoded.width, decoded.height, format, scaled_->width,
                                              scaled_->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                              nullptr);
    scaler_.reset(scaler);
    if (scaler == nullptr) throw ImagingError("cannot convert the video's frames for the web version");
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    if (scaler != before && described != nullptr && !(described->flags & AV_PIX_FMT_FLAG_RGB))
        sws_setColorspaceDetails(scaler, sws_getCoefficients(colour_matrix_of(decoded)), full_range ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    AVFrame* out = orientation_ == 1 ? shown_.get() : scaled_.get();
    check(av_frame_make_writable(out), "cannot convert the video's frames");
    sws_scale(scaler, decoded.data, decoded.linesize, 0, decoded.height, out->data, out->linesize);
    if (orientation_ != 1) {
        check(av_frame_make_writable(shown_.get()), "cannot convert the video's frames");
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            orient_plane(scaled_->data[plane], scaled_->linesize[plane], shown_->width >> shift,
                         shown_->height >> shift, shown_->data[plane], shown_->linesize[plane], orientation_);
        }
    }
    std::int64_t pts = decoded.best_effort_timestamp != AV_NOPTS_VALUE ? decoded.best_effort_timestamp - start_
                                                                       : last_pts_ + 1;
    // x264 refuses a frame whose time does not come after the last one's (damaged timestamps).
    if (last_pts_ != AV_NOPTS_VALUE && pts <= last_pts_) pts = last_pts_ + 1;
    shown_->pts = last_pts_ = pts;
    encode(*encoder_, shown_.get(), output_, out_index_, packet);
    ++frames_;
}

void VideoPath::drain(AVPacket& packet) {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF || received < 0) return;
        take(*decoded_, packet);
        av_frame_unref(decoded_.get());
    }
}

void VideoPath::finish(AVPacket& packet) {
    avcodec_send_packet(decoder_.get(), nullptr);
    drain(packet);
    encode(*encoder_, nullptr, output_, out_index_, packet);
}

// The sound's way: decoder, resampler to AAC's planar floats, a queue of AAC's frame size, encoder.
class SoundPath {
public:
    // Nothing when the sound cannot be decoded: the film is then made without it.
    static std::optional<SoundPath> open(const AVFormatContext& film, int index, WebFilmOutput& output);
    AVCodecContext& decoder() { return *decoder_; }
    void drain(AVPacket& packet);
    void finish(AVPacket& packet);

private:
    SoundPath() = default;
    void queue(const std::uint8_t** samples, int count);
    void encode_queued(AVPacket& packet, bool all);
    Codec decoder_, encoder_;
    std::unique_ptr<SwrContext, ResamplerFree> resampler_;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
    Frame decoded_ = new_frame();
    WebFilmOutput* output_ = nullptr;
    int out_index_ = -1;
    std::int64_t samples_out_ = 0;
};

int aac_rate(int rate) {
    for (const int known : {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000})
        if (rate == known) return rate;
    return 48000;
}

std::optional<SoundPath> SoundPath::open(const AVFormatContext& film, int index, WebFilmOutput& output) {
    SoundPath path;
    path.decoder_ = open_decoder(*film.streams[index], sound_decoders);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!path.decoder_ || aac == nullptr || path.decoder_->sample_rate <= 0 ||
        path.decoder_->ch_layout.nb_channels <= 0)
        return std::nullopt;
    path.encoder_.reset(avcodec_alloc_context3(aac));
    if (!path.encoder_) throw std::bad_alloc();
    AVCodecContext& e = *path.encoder_;
    const bool stereo = path.decoder_->ch_layout.nb_channels >= 2;
    av_channel_layout_default(&e.ch_layout, stereo ? 2 : 1);
    e.sample_rate = aac_rate(path.decoder_->sample_rate);
    e.sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.bit_rate = stereo ? 128000 : 64000;
    e.time_base = {1, e.sample_rate};
    e.thread_count = 1;
    if (output.needs_global_header()) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(&e, aac, nullptr), "cannot start the AAC encoder");
    SwrContext* resampler = nullptr;
    check(swr_alloc_set_opts2(&resampler, &e.ch_layout, e.sample_fmt, e.sample_rate, &path.decoder_->ch_layout,
                              path.decoder_->sample_fmt, path.decoder_->sample_rate, 0, nullptr),
          "cannot convert the film's sound");
    path.resampler_.reset(resampler);
    check(swr_init(resampler), "cannot convert the film's sound");
    path.fifo_.reset(av_audio_fifo_alloc(e.sample_fmt, e.ch_layout.nb_channels, std::max(e.frame_size, 1024)));
    if (!path.fifo_) throw std::bad_alloc();
    path.output_ = &output;
    path.out_index_ = output.add_stream(e);
    return path;
}

void SoundPath::queue(const std::uint8_t** samples, int count) {
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room <= 0) return;
    std::uint8_t** converted = nullptr;
    check(av_samples_alloc_array_and_samples(&converted, nullptr, encoder_->ch_layout.nb_channels, room,
                                             encoder_->sample_fmt, 0),
          "cannot convert the film's sound");
    const int got = swr_convert(resampler_.get(), converted, room, samples, count);
    const int queued = got > 0 ? av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted), got) : 0;
    av_freep(&converted[0]);
    av_freep(&converted);
    check(got < 0 ? got : queued, "cannot convert the film's sound");
}

void SoundPath::encode_queued(AVPacket& packet, bool all) {
    const int frame_size = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
    while (av_audio_fifo_size(fifo_.get()) >= frame_size || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
        Frame frame = new_frame();
        frame->nb_samples = std::min(frame_size, av_audio_fifo_size(fifo_.get()));
        frame->format = encoder_->sample_fmt;
        frame->sample_rate = encoder_->sample_rate;
        check(av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout), "cannot encode the film's sound");
        check(av_frame_get_buffer(frame.get(), 0), "cannot encode the film's sound");
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples);
        frame->pts = samples_out_;
        samples_out_ += frame->nb_samples;
        encode(*encoder_, frame.get(), *output_, out_index_, packet);
    }
}

void SoundPath::drain(AVPacket& packet) {
    while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
        queue(const_cast<const std::uint8_t**>(decoded_->extended_data), decoded_->nb_samples);
        av_frame_unref(decoded_.get());
        encode_queued(packet, false);
    }
}

void SoundPath::finish(AVPacket& packet) {
    avcodec_send_packet(decoder_.get(), nullptr);
    drain(packet);
    queue(nullptr, 0);
    encode_queued(packet, true);
    encode(*encoder_, nullptr, *output_, out_index_, packet);
}

int sound_stream(const AVFormatContext& film) {
    int first = -1;
    for (unsigned i = 0; i < film.nb_streams; ++i) {
        if (film.streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (film.streams[i]->disposition & AV_DISPOSITION_DEFAULT) return static_cast<int>(i);
        if (first < 0) first = static_cast<int>(i);
    }
    return first;
}

// Reads every packet of the two streams and passes each to its way.
void transcode(const FilmInput& input, int picture, VideoPath& video, int sound, std::optional<SoundPath>& audio) {
    AVFormatContext& film = *input.context();
    for (unsigned i = 0; i < film.nb_streams; ++i)
        film.streams[i]->discard = (int(i) == picture || (audio && int(i) == sound)) ? AVDISCARD_DEFAULT
                                                                                     : AVDISCARD_ALL;
    Packet packet(av_packet_alloc()), out(av_packet_alloc());
    if (!packet || !out) throw std::bad_alloc();
    int last_error = 0;
    for (;;) {
        input.check_time();
        const int read = av_read_frame(&film, packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) {
            last_error = read;  // what can be read of a damaged film is still made
            break;
        }
        AVCodecContext* decoder = packet->stream_index == picture          ? &video.decoder()
                                  : audio && packet->stream_index == sound ? &audio->decoder()
                                                                           : nullptr;
        // A damaged packet is passed over: the next key frame may still decode.
        if (decoder != nullptr) (void)avcodec_send_packet(decoder, packet.get());
        av_packet_unref(packet.get());
        if (decoder == &video.decoder())
            video.drain(*out);
        else if (decoder != nullptr)
            audio->drain(*out);
    }
    video.finish(*out);
    if (audio) audio->finish(*out);
    if (!video.any_frame())
        throw ImagingError(film_reason("no picture of its video could be decoded",
                                       last_error != 0 ? last_error : AVERROR_INVALIDDATA));
}

}  // namespace

void make_web_film(const ByteSource& source, std::string_view extension, std::uint32_t bound, int out_fd) {
    forget_film_log();
    FilmInput input(source, container_of_extension(extension), film_time_limit);
    input.extend_time_limit(web_film_time_limit(*input.context()));
    const AVFormatContext& film = *input.context();
    const int picture = film_picture_stream(film);
    if (picture < 0) throw ImagingError("the file holds no video, only sound or other data");
    WebFilmOutput output(out_fd);
    VideoPath video(input, picture, std::max<std::uint32_t>(bound, 2), output);
    const int sound = sound_stream(film);
    std::optional<SoundPath> audio = sound >= 0 ? SoundPath::open(film, sound, output) : std::nullopt;
    output.write_header();
    transcode(input, picture, video, sound, audio);
    output.finish();
}

}  // namespace mosaiko
