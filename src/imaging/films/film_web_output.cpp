// The web version's MP4 muxer over the caller's descriptor. Putting the index first (faststart)
// makes the muxer read back what it wrote and write it again further on: it asks to open "the
// file" once more, for reading, and gets a second reader over the same descriptor, read at
// offsets; no other open is granted.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "imaging/films/film_web.h"
#include "imaging/image.h"

namespace mosaiko {

namespace {

constexpr int io_buffer_bytes = 64 * 1024;

// Passed as opaque to the callbacks of both the writer and the reader. Only the reader uses
// `position`; the writer relies on the descriptor's own offset.
struct FdReader {
    int fd;
    std::int64_t position = 0;
};

int read_back(void* opaque, std::uint8_t* to, int count) {
    FdReader& reader = *static_cast<FdReader*>(opaque);
    // pread leaves the descriptor's offset alone, so reading back cannot shift where the next
    // write lands.
    const ssize_t got = ::pread(reader.fd, to, static_cast<std::size_t>(count), reader.position);
    if (got < 0) return AVERROR(errno);
    // A read callback must report the end of the file as an error code, not as zero bytes.
    if (got == 0) return AVERROR_EOF;
    reader.position += got;
    return static_cast<int>(got);
}

std::int64_t file_size(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? std::int64_t(status.st_size) : AVERROR(errno);
}

std::int64_t seek_back(void* opaque, std::int64_t offset, int whence) {
    FdReader& reader = *static_cast<FdReader*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return file_size(reader.fd);
    case SEEK_SET: reader.position = offset; break;
    case SEEK_CUR: reader.position += offset; break;
    case SEEK_END: reader.position = file_size(reader.fd) + offset; break;
    default: return AVERROR(EINVAL);
    }
    return reader.position;
}

// Loops because write may take fewer bytes than asked: if 40000 of 65536 go out, the next round
// sends 25536 from byte 40000.
int write_out(void* opaque, std::uint8_t* from, int count) {  // FFmpeg 5 declares the bytes writable
    const int fd = static_cast<FdReader*>(opaque)->fd;
    for (int done = 0; done < count;) {
        const ssize_t wrote = ::write(fd, from + done, static_cast<std::size_t>(count - done));
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as EIO rather than tried again
        // for ever.
        if (wrote <= 0) return AVERROR(wrote < 0 ? errno : EIO);
        done += static_cast<int>(wrote);
    }
    return count;
}

std::int64_t seek_out(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<FdReader*>(opaque)->fd;
    // AVSEEK_SIZE asks for the file's size and must not move the offset.
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return file_size(fd);
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

AVIOContext* new_io(int fd, bool writing) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    if (buffer == nullptr) throw std::bad_alloc();
    auto* opaque = new FdReader{fd};
    AVIOContext* io = writing ? avio_alloc_context(buffer, io_buffer_bytes, 1, opaque, nullptr, write_out, seek_out)
                              : avio_alloc_context(buffer, io_buffer_bytes, 0, opaque, read_back, nullptr, seek_back);
    if (io == nullptr) {
        av_free(buffer);
        delete opaque;
        throw std::bad_alloc();
    }
    return io;
}

// Frees `io->buffer`, not the pointer first allocated, since libavformat may have replaced the
// buffer. The descriptor stays open.
void free_io(AVIOContext*& io) {
    if (io == nullptr) return;
    delete static_cast<FdReader*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

int open_for_reading_back(AVFormatContext* context, AVIOContext** io, const char*, int flags, AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
    // The muxer's C code calls this, so no exception may leave it; a failed allocation becomes
    // ENOMEM.
    try {
        *io = new_io(static_cast<FdReader*>(context->pb->opaque)->fd, false);
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    }
    return 0;
}

int close_read_back(AVFormatContext*, AVIOContext* io) {
    free_io(io);
    return 0;
}

void check(int status, const char* what) {
    if (status < 0) throw ImagingError(film_reason(what, status));
}

}  // namespace

struct WebFilmOutput::Writer {
    AVIOContext* io = nullptr;
};

WebFilmOutput::WebFilmOutput(int out_fd) : writer_(new Writer) {
    writer_->io = new_io(out_fd, true);
    if (avformat_alloc_output_context2(&context_, nullptr, "mp4", nullptr) < 0 || context_ == nullptr) {
        // A constructor that throws never gets its destructor run, so what it holds is released
        // here.
        free_io(writer_->io);
        delete writer_;
        throw std::bad_alloc();
    }
    context_->pb = writer_->io;
    // Marks `pb` as the caller's, so libavformat leaves closing it to the destructor.
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    context_->io_open = open_for_reading_back;
    context_->io_close2 = close_read_back;
}

WebFilmOutput::~WebFilmOutput() {
    // The context goes before the I/O it points to. Nothing is finished here: without finish() the
    // file has no trailer.
    avformat_free_context(context_);
    free_io(writer_->io);
    delete writer_;
}

int WebFilmOutput::add_stream(const AVCodecContext& encoder) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (stream == nullptr) throw std::bad_alloc();
    check(avcodec_parameters_from_context(stream->codecpar, &encoder), "cannot start the web version");
    // Only a hint: writing the header may choose another time base, which is why write() rescales.
    stream->time_base = encoder.time_base;
    return stream->index;
}

bool WebFilmOutput::needs_global_header() const { return (context_->oformat->flags & AVFMT_GLOBALHEADER) != 0; }

void WebFilmOutput::write_header() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int status = avformat_write_header(context_, &options);
    // avformat_write_header leaves the options it did not use in the dictionary; they are freed
    // before check() can throw.
    av_dict_free(&options);
    check(status, "cannot start the web version");
}

void WebFilmOutput::write(AVPacket& packet, const AVCodecContext& encoder, int index) {
    // Needs write_header() first, which settles the stream's time base. From 1/25 to 1/12800, a
    // timestamp of 3 becomes 1536.
    av_packet_rescale_ts(&packet, encoder.time_base, context_->streams[index]->time_base);
    packet.stream_index = index;
    // The muxer takes over the packet's reference and leaves the packet blank.
    check(av_interleaved_write_frame(context_, &packet), "cannot write the web version");
}

void WebFilmOutput::finish() {
    check(av_write_trailer(context_), "cannot finish the web version");
    avio_flush(context_->pb);
    // Buffered writes can fail late, so the error kept in `pb` is checked after the flush.
    if (context_->pb->error < 0) check(context_->pb->error, "cannot write the web version");
}

std::chrono::steady_clock::duration web_film_time_limit(const AVFormatContext& film) {
    using namespace std::chrono;
    const std::int64_t day = 24 * 3600;
    // Microseconds become whole seconds plus one: 90.5 s counts as 91, giving 60 + 1820 = 1880 s.
    // An unknown length counts as 600 s, giving 12060 s. The day caps the length, not the result.
    const std::int64_t length = film.duration > 0 ? std::min(film.duration / AV_TIME_BASE + 1, day) : 600;
    return seconds(60 + 20 * length);
}

}  // namespace mosaiko
