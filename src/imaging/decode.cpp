#include "imaging/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "imaging/formats.h"
#include "imaging/jpeg_fused.h"
#include "imaging/orientation.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

using Decoder = void (*)(FileBytes, Image&);
using HeadCheck = void (*)(FileBytes head, std::uint64_t file_size);

struct FormatRow {
    const char* extension;
    Decoder decoder;  // null: recognised but not decodable
    HeadCheck check_head;
};

constexpr FormatRow format_table[] = {
    {"png", decode_png, check_png_head},
    {"jpg", decode_jpeg, check_jpeg_head},
    {"jpeg", decode_jpeg, check_jpeg_head},
    {"gif", decode_gif, check_gif_head},
    {"webp", decode_webp, check_webp_head},
    {"pbm", decode_pnm, check_pnm_head},
    {"pgm", decode_pnm, check_pnm_head},
    {"ppm", decode_pnm, check_pnm_head},
    {"pam", decode_pnm, check_pnm_head},
    {"tif", decode_tiff, check_tiff_head},
    {"tiff", decode_tiff, check_tiff_head},
    {"tga", decode_tga, check_tga_head},
    {"dds", decode_dds, check_dds_head},
    {"bmp", decode_bmp, check_bmp_head},
    {"ico", decode_ico, check_ico_head},
    {"hdr", decode_hdr, check_hdr_head},
    {"exr", decode_exr, check_exr_head},
    {"ff", decode_farbfeld, check_farbfeld_head},
    {"farbfeld", decode_farbfeld, check_farbfeld_head},
    {"qoi", decode_qoi, check_qoi_head},
    {"heic", decode_heif, check_heif_head},
    {"heif", decode_heif, check_heif_head},
    {"hif", decode_heif, check_heif_head},
    {"avif", decode_heif, check_heif_head},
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

// Reads up to `count` bytes at `to`; fewer only where the file ends first.
std::size_t read_fully(const OpenedFile& file, std::uint8_t* to, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(file.descriptor.get(), to + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw ImagingError(system_error("cannot read the file"));
        }
        if (got == 0) break;  // the file shrank while we read it: decode what is there
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Reads the head of the file, lets `check_head` refuse it, and only then reads the rest, so that
// a file of the wrong format or with a header beyond the limits is never loaded whole.
void read_checked_file(const OpenedFile& file, HeadCheck check_head, SampleBuffer& buffer) {
    std::uint8_t head[head_bytes];
    const std::size_t head_size = read_fully(file, head, std::min(file.size, head_bytes));
    check_head(FileBytes(head, head_size), head_size < head_bytes ? head_size : file.size);
    if (head_size < head_bytes || file.size <= head_bytes) {
        buffer.resize_uninitialised(head_size);
        std::memcpy(buffer.data(), head, head_size);
        return;
    }
    buffer.resize_uninitialised(file.size);
    std::memcpy(buffer.data(), head, head_size);
    const std::size_t rest = read_fully(file, buffer.data() + head_size, file.size - head_size);
    buffer.resize_uninitialised(head_size + rest);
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

// The format row that the extension of `file_name` picks; throws when it has no decoder.
const FormatRow& format_for(std::string_view file_name) {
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
    return *row;
}

void turn_upright(Image& out, SampleBuffer& scratch) {
    if (out.orientation != 1) apply_orientation(out, scratch);
}

// The file is opened first, so that a missing or unreadable one reports the system's reason; it
// is read only once its name has picked a decoder, so that a film or an archive beside the photos
// is never loaded into memory only to be refused.
Decoder open_and_read(const std::string& path, std::string_view file_name, SampleBuffer& file_buffer) {
    const OpenedFile file = open_regular_file(path);
    const FormatRow& format = format_for(file_name);
    read_checked_file(file, format.check_head, file_buffer);
    return format.decoder;
}

}  // namespace

void decode_picture(const std::string& path, std::string_view file_name, Image& out, SampleBuffer& file_buffer) {
    const Decoder decoder = open_and_read(path, file_name, file_buffer);
    out.orientation = 1;
    out.icc_profile.clear();
    decoder(FileBytes(file_buffer.data(), file_buffer.size()), out);
    SampleBuffer scratch;
    turn_upright(out, scratch);
}

void decode_bytes(FileBytes file, std::string_view file_name, Image& out) {
    const FormatRow& format = format_for(file_name);
    format.check_head(file.first(std::min(file.size(), head_bytes)), file.size());
    out.orientation = 1;
    out.icc_profile.clear();
    format.decoder(file, out);
    SampleBuffer scratch;
    turn_upright(out, scratch);
}

bool decode_picture_fitted(const std::string& path, std::string_view file_name, std::uint32_t bound, Image& out,
                           Image& resized, SampleBuffer& file_buffer) {
    const Decoder decoder = open_and_read(path, file_name, file_buffer);
    const FileBytes file(file_buffer.data(), file_buffer.size());
    out.orientation = 1;
    out.icc_profile.clear();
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
