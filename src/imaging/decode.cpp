#include "imaging/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "imaging/formats.h"
#include "imaging/jpeg_fused.h"
#include "imaging/orientation.h"
#include "imaging/unique_fd.h"

namespace mosaiko {

namespace {

using Decoder = void (*)(FileBytes, Image&);

struct FormatRow {
    const char* extension;
    Decoder decoder;  // null: recognised but not decodable
};

constexpr FormatRow format_table[] = {
    {"png", decode_png},   {"jpg", decode_jpeg},  {"jpeg", decode_jpeg},  {"gif", decode_gif},
    {"webp", decode_webp}, {"pbm", decode_pnm},   {"pgm", decode_pnm},    {"ppm", decode_pnm},
    {"pam", decode_pnm},   {"tif", decode_tiff},  {"tiff", decode_tiff},  {"tga", decode_tga},
    {"dds", decode_dds},   {"bmp", decode_bmp},   {"ico", decode_ico},    {"hdr", decode_hdr},
    {"exr", decode_exr},   {"ff", decode_farbfeld}, {"farbfeld", decode_farbfeld},
    {"qoi", decode_qoi},   {"avif", nullptr},
};

std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

struct OpenedFile {
    UniqueFd descriptor;
    std::size_t size;
};

OpenedFile open_regular_file(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the fstat below then refuses it.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) throw ImagingError(system_error("cannot open the file"));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw ImagingError(system_error("cannot read the file's status"));
    if (!S_ISREG(info.st_mode)) throw ImagingError("not a regular file");
    return {std::move(file), static_cast<std::size_t>(info.st_size)};
}

void read_whole_file(const OpenedFile& file, SampleBuffer& buffer) {
    buffer.resize_uninitialised(file.size);
    std::size_t done = 0;
    while (done < file.size) {
        const ssize_t got = ::read(file.descriptor.get(), buffer.data() + done, file.size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw ImagingError(system_error("cannot read the file"));
        }
        if (got == 0) break;  // the file shrank while we read it: decode what is there
        done += static_cast<std::size_t>(got);
    }
    buffer.resize_uninitialised(done);
}

}  // namespace

std::string extension_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(file_name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

namespace {

// The decoder that the extension of `file_name` picks; throws when there is none.
Decoder decoder_for(std::string_view file_name) {
    const std::string extension = extension_of(file_name);
    const FormatRow* row = nullptr;
    for (const FormatRow& candidate : format_table)
        if (extension == candidate.extension) row = &candidate;
    if (row == nullptr) {
        const auto dot = file_name.rfind('.');
        if (dot == std::string_view::npos || dot == 0)
            throw ImagingError("unsupported picture format: the file name has no extension");
        throw ImagingError("unsupported picture format \"" + extension + "\"");
    }
    if (row->decoder == nullptr) throw ImagingError("unsupported picture format \"" + extension + "\"");
    return row->decoder;
}

void turn_upright(Image& out, SampleBuffer& scratch) {
    if (out.orientation != 1) apply_orientation(out, scratch);
}

// The file is opened first, so that a missing or unreadable one reports the system's reason; it
// is read only once its name has picked a decoder, so that a film or an archive beside the photos
// is never loaded into memory only to be refused.
Decoder open_and_read(const std::string& path, std::string_view file_name, SampleBuffer& file_buffer) {
    const OpenedFile file = open_regular_file(path);
    const Decoder decoder = decoder_for(file_name);
    read_whole_file(file, file_buffer);
    return decoder;
}

}  // namespace

void decode_picture(const std::string& path, std::string_view file_name, Image& out, SampleBuffer& file_buffer) {
    const Decoder decoder = open_and_read(path, file_name, file_buffer);
    out.orientation = 1;
    decoder(FileBytes(file_buffer.data(), file_buffer.size()), out);
    SampleBuffer scratch;
    turn_upright(out, scratch);
}

void decode_bytes(FileBytes file, std::string_view file_name, Image& out) {
    const Decoder decoder = decoder_for(file_name);
    out.orientation = 1;
    decoder(file, out);
    SampleBuffer scratch;
    turn_upright(out, scratch);
}

bool decode_picture_fitted(const std::string& path, std::string_view file_name, std::uint32_t bound, Image& out,
                           Image& resized, SampleBuffer& file_buffer) {
    const Decoder decoder = open_and_read(path, file_name, file_buffer);
    const FileBytes file(file_buffer.data(), file_buffer.size());
    out.orientation = 1;
    if (decoder == decode_jpeg) {
        if (decode_jpeg_fitted(file, bound, out, resized)) return true;
    } else {
        decoder(file, out);
    }
    // `resized` is the caller's to reuse or give back, and is not needed before the picture is
    // upright; a buffer of our own would outlive the step.
    turn_upright(out, resized.samples);
    return false;
}

}  // namespace mosaiko
