#include "imaging/films/film_input.h"
#include "imaging/films/film_readers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "imaging/films/film_boxes.h"
#include "imaging/image.h"
#include "imaging/worker_memory.h"

namespace mosaiko {

namespace {

// What FFmpeg last logged at error level on this thread, and the system's reason when the source
// itself could not be read. A worker decodes one film at a time with one decoding thread, so
// every message of a film is logged on the thread that decodes it.
FilmLog& film_log() { return this_workers_memory().film_log; }

void keep_last_error(void*, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char message[sizeof FilmLog::last_message];
    std::vsnprintf(message, sizeof message, format, arguments);
    std::size_t length = std::strlen(message);
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == ' ' || message[length - 1] == '.'))
        message[--length] = '\0';
    if (length > 0) std::memcpy(film_log().last_message, message, length + 1);
}

// The most FFmpeg may allocate in one block. Its demuxers trust some sizes and counts that a
// header declares (a damaged MP4 of a few hundred bytes asked for 1.7 GB); legitimate blocks stay
// far below this: a plane of an 8K frame at 16 bits is 66 MB, the index of a day-long film less.
constexpr std::size_t largest_ffmpeg_block = std::size_t(128) << 20;

// FFmpeg prints to standard error unless told otherwise; the callback and the block limit are set
// once, before any film is opened, since setting them is not safe while another thread uses
// FFmpeg. FFmpeg serves films alone in this program, so neither setting reaches anything else.
void set_up_ffmpeg() {
    static const bool set_up = [] {
        av_log_set_callback(keep_last_error);
        av_max_alloc(largest_ffmpeg_block);
        return true;
    }();
    (void)set_up;
}

constexpr int io_buffer_bytes = 64 * 1024;

int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

const char* demuxer_of(FilmContainer container) {
    switch (container) {
    case FilmContainer::quicktime: return "mov";
    case FilmContainer::matroska: return "matroska";
    case FilmContainer::avi: return "avi";
    }
    return "";
}

struct DictionaryFree {
    AVDictionary* dictionary = nullptr;
    ~DictionaryFree() { av_dict_free(&dictionary); }
};

}  // namespace

// The custom I/O: FFmpeg's buffer, its context, where in the source it reads, and until when.
struct FilmInput::Reader {
    ByteSource source;
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t position = 0;
    AVIOContext* io = nullptr;

    bool past_deadline() const { return std::chrono::steady_clock::now() >= deadline; }

    // FFmpeg's interrupt callback, which its demuxers ask between pieces of work.
    static int interrupted(void* opaque) { return static_cast<const Reader*>(opaque)->past_deadline() ? 1 : 0; }

    static int read(void* opaque, std::uint8_t* to, int count) {
        Reader& reader = *static_cast<Reader*>(opaque);
        // Custom I/O is not interrupted by FFmpeg itself: every read of the header asks here.
        if (reader.past_deadline()) return AVERROR_EXIT;
        const long long got = reader.source.read_at(reader.position, to, static_cast<std::size_t>(count));
        if (got < 0) {
            const int error = errno;
            film_log().read_failure = std::string("cannot read the file: ") + std::strerror(error);
            return AVERROR(error);
        }
        if (got == 0) return AVERROR_EOF;
        reader.position += static_cast<std::uint64_t>(got);
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        Reader& reader = *static_cast<Reader*>(opaque);
        const std::int64_t size = static_cast<std::int64_t>(reader.source.size);
        std::int64_t to;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = static_cast<std::int64_t>(reader.position) + offset; break;
        case SEEK_END: to = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (to < 0) return AVERROR(EINVAL);
        reader.position = static_cast<std::uint64_t>(to);
        return to;
    }
};

namespace {

// Refuses a film whose header declares more than FFmpeg should be let build tables for.
void check_declarations(const ByteSource& source, FilmContainer container) {
    switch (container) {
    case FilmContainer::quicktime: refuse_excessive_declarations(quicktime_declarations(source)); return;
    case FilmContainer::matroska: refuse_excessive_declarations(matroska_declarations(source)); return;
    case FilmContainer::avi: return;  // AVI's index is read as its entries come, bounded by the file
    }
}

}  // namespace

std::string past_time_limit_reason(std::chrono::steady_clock::duration time_limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time_limit).count();
    return "reading the film took longer than the " + std::to_string(seconds) +
           " s Mosaiko gives a film: it is damaged, made to hold up the run, or too slow to decode";
}

FilmInput::FilmInput(const ByteSource& source, FilmContainer container,
                     std::chrono::steady_clock::duration time_limit) {
    set_up_ffmpeg();
    check_declarations(source, container);
    reader_ = new Reader{source, std::chrono::steady_clock::now() + time_limit};
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    if (buffer == nullptr) {
        close();
        throw std::bad_alloc();
    }
    reader_->io = avio_alloc_context(buffer, io_buffer_bytes, 0, reader_, Reader::read, nullptr, Reader::seek);
    context_ = reader_->io != nullptr ? avformat_alloc_context() : nullptr;
    if (context_ == nullptr) {
        if (reader_->io == nullptr) av_free(buffer);
        close();
        throw std::bad_alloc();
    }
    context_->pb = reader_->io;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    context_->interrupt_callback = {Reader::interrupted, reader_};
    // No file but the one given: a QuickTime reference, a playlist entry or a subtitle file beside
    // the film is never opened, whatever the demuxer asks for.
    context_->io_open = refuse_nested_open;
    DictionaryFree options;
    av_dict_set(&options.dictionary, "protocol_whitelist", "", 0);
    av_dict_set(&options.dictionary, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi", 0);
    // The QuickTime demuxer follows data references into other files only when asked: never.
    av_dict_set(&options.dictionary, "enable_drefs", "0", 0);
    // The content never picks the demuxer: the extension did, so no probing either.
    const AVInputFormat* demuxer = av_find_input_format(demuxer_of(container));
    AVFormatContext* opened = context_;
    const int status = avformat_open_input(&opened, nullptr, demuxer, &options.dictionary);
    if (status < 0) {
        // avformat_open_input has freed the context on failure.
        context_ = nullptr;
        const std::string reason = reader_->past_deadline() ? past_time_limit_reason(time_limit)
                                                            : film_reason("cannot read the film's header", status);
        close();
        throw ImagingError(reason);
    }
    context_ = opened;
    time_limit_ = time_limit;
}

void FilmInput::check_time() const {
    if (reader_->past_deadline()) throw ImagingError(past_time_limit_reason(time_limit_));
}

void FilmInput::extend_time_limit(std::chrono::steady_clock::duration time_limit) {
    reader_->deadline += time_limit - time_limit_;
    time_limit_ = time_limit;
}

FilmInput::~FilmInput() { close(); }

void FilmInput::close() {
    if (context_ != nullptr) avformat_close_input(&context_);
    if (reader_ != nullptr) {
        if (reader_->io != nullptr) {
            // FFmpeg may have replaced the buffer it was given by one of its own.
            av_freep(&reader_->io->buffer);
            avio_context_free(&reader_->io);
        }
        delete reader_;
        reader_ = nullptr;
    }
}

void forget_film_log() {
    film_log().last_message[0] = '\0';
    film_log().read_failure.clear();
}

std::string film_reason(const std::string& what, int error) {
    if (!film_log().read_failure.empty()) return what + ": " + film_log().read_failure;
    std::string words;
    if (error == AVERROR_INVALIDDATA || error == AVERROR_BUG || error == AVERROR_BUG2) {
        words = "the file is damaged or is not a film of this kind";
    } else if (error == AVERROR_EOF) {
        words = "the file ends early: it is cut short or still being written";
    } else if (error == AVERROR_PATCHWELCOME) {
        words = "it uses a feature that FFmpeg does not read";
    } else if (error == AVERROR(ENOMEM)) {
        words = "not enough memory";
    } else {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(error, text, sizeof text);
        words = text;
    }
    if (film_log().last_message[0] != '\0') words += std::string(" (") + film_log().last_message + ")";
    return what + ": " + words;
}

namespace {

std::string version_of(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

std::string film_library_versions() {
    return "libavformat " + version_of(avformat_version()) + ", libavcodec " + version_of(avcodec_version()) +
           ", libswscale " + version_of(swscale_version());
}

}  // namespace mosaiko
