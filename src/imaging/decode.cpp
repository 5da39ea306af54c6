#include "imaging/decode.h"

// Index of this file, in order (it runs past 300 lines):
// - over_memory
// - naming
// - run_decoder: runs `format`'s decoder into `out`, fresh, and names the format in its reasons
// - system_error
// - read_fully: reads up to `count` bytes at `to`
// - read_checked_file: reads the head of the file, lets the format's head check refuse it
// - extension_of
// - has_reader_for
// - format_of: the format that `extension` picks
// - format_for
// - turn_upright
// - open_source: the file is opened first, so that a missing or unreadable one reports the system's reason
// - opened
// - decode_streamed: a film's head is checked like a picture's
// - is_film
// - film_types
// - decode_picture
// - decode_bytes
// - decode_as
// - noted_upright: the upright picture, decoded whole into scratch.decoded, its size noted for the caller
// - decode_streamed_whole: a film read a piece at a time through its descriptor
// - decode_picture_fitted
// - decode_picture_whole

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/films/film_readers.h"
#include "imaging/formats/byte_source.h"
#include "imaging/formats/fitted_rows.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/jpeg_fused.h"
#include "imaging/formats/raw_sized.h"
#include "imaging/orientation.h"
#include "files/readable_file.h"

namespace mosaiko {

namespace {

using Decoder = void (*)(FileBytes, Image&);
using HeadCheck = void (*)(FileBytes head, std::uint64_t file_size);
using FittedDecoder = bool (*)(FileBytes, std::uint32_t bound, Scratch& scratch);
using SizedDecoder = void (*)(FileBytes, std::uint32_t bound, Image&);
using StreamedDecoder = void (*)(const ByteSource&, Image&);
using FittedBytes = std::optional<FittedHold> (*)(const ByteSource&, FileBytes head, std::uint32_t bound);

// The pixel layouts a decoder may deliver, as a set.
enum Delivers : unsigned { rgb8 = 1u << unsigned(PixelLayout::rgb8), rgba8 = 1u << unsigned(PixelLayout::rgba8) };

struct Format {
    const char* name;  // put before each of the decoder's reasons: "PNG: …"
    Decoder decode;
    HeadCheck check_head;
    unsigned delivers;            // the layouts `decode` gives (Delivers); formats.h says when each
    FittedDecoder decode_fitted;  // decodes straight into the fitted picture where it can; or null
    // Picks what to decode by the size the picture must have (a RAW file's preview or half-size
    // development) where it is known; or null. It never fits the picture itself.
    SizedDecoder decode_sized = nullptr;
    // Reads the file a piece at a time through its descriptor instead of whole (a film, which can
    // be gigabytes); `decode` then serves for a file already in memory. Null for a picture.
    StreamedDecoder decode_streamed = nullptr;
    // What decode_fitted holds, from the file's structure, where it fits as it reads; nothing
    // where it would decode whole. Null: the whole picture is counted.
    FittedBytes fitted_bytes = nullptr;
    // Of a film: the MIME types a browser may know its container by, best first, space-separated.
    // QuickTime, 3GP and Matroska files are close kin of MP4 and WebM and often play as those.
    const char* film_types = nullptr;
};

// A streamed decoder over a file already in memory, for the table's `decode`.
template <StreamedDecoder streamed>
void over_memory(FileBytes file, Image& out) {
    streamed(ByteSource::of_memory(file), out);
}

constexpr Format png{"PNG",   decode_png, check_png_head,  rgb8 | rgba8, decode_png_fitted,
                     nullptr, nullptr,    png_fitted_bytes};
constexpr Format jpeg{"JPEG", decode_jpeg, check_jpeg_head, rgb8, decode_jpeg_fitted};
constexpr Format gif{"GIF", decode_gif, check_gif_head, rgba8, nullptr};
constexpr Format webp{"WebP", decode_webp, check_webp_head, rgb8 | rgba8, nullptr};
constexpr Format pnm{"PNM",   decode_pnm, check_pnm_head,  rgb8 | rgba8, decode_pnm_fitted,
                     nullptr, nullptr,    pnm_fitted_bytes};
constexpr Format tiff{"TIFF",  decode_tiff, check_tiff_head,  rgb8 | rgba8, decode_tiff_fitted,
                      nullptr, nullptr,     tiff_fitted_bytes};
constexpr Format tga{"TGA", decode_tga, check_tga_head, rgb8 | rgba8, nullptr};
constexpr Format dds{"DDS", decode_dds, check_dds_head, rgb8 | rgba8, nullptr};
constexpr Format bmp{"BMP", decode_bmp, check_bmp_head, rgb8 | rgba8, nullptr};
constexpr Format ico{"ICO", decode_ico, check_ico_head, rgb8 | rgba8, nullptr};
// A cursor is an icon file with type 2 and hot spots where icons keep colour counts, which the
// icon reader does not use: the same reader, named as the file is.
constexpr Format cur{"CUR", decode_ico, check_ico_head, rgb8 | rgba8, nullptr};
constexpr Format hdr{"HDR", decode_hdr, check_hdr_head, rgb8, nullptr};
constexpr Format exr{"EXR", decode_exr, check_exr_head, rgb8 | rgba8, nullptr};
constexpr Format farbfeld{"farbfeld", decode_farbfeld, check_farbfeld_head, rgba8, nullptr};
constexpr Format qoi{"QOI", decode_qoi, check_qoi_head, rgb8 | rgba8, nullptr};
constexpr Format heif{"HEIF", decode_heif, check_heif_head, rgb8 | rgba8, nullptr};
constexpr Format raw{"RAW", decode_raw, check_raw_head, rgb8, decode_raw_fitted, decode_raw_sized};
// Films, named in the reasons as their extension names them; one demuxer serves each family.
// A film's row: read through its descriptor a piece at a time (or from memory, for a film already
// read), the poster in rgb8, and the MIME types a browser may know its container by.
template <StreamedDecoder streamed>
constexpr Format film(const char* name, HeadCheck check_head, const char* film_types) {
    return {name, over_memory<streamed>, check_head, rgb8, nullptr, nullptr, streamed, nullptr, film_types};
}

constexpr Format mp4 = film<decode_quicktime_film>("MP4", check_quicktime_head, "video/mp4");
constexpr Format mov = film<decode_quicktime_film>("MOV", check_quicktime_head, "video/quicktime video/mp4");
constexpr Format three_gp = film<decode_quicktime_film>("3GP", check_quicktime_head, "video/3gpp video/mp4");
constexpr Format webm = film<decode_matroska_film>("WebM", check_matroska_head, "video/webm");
constexpr Format mkv = film<decode_matroska_film>("Matroska", check_matroska_head, "video/x-matroska video/webm");
constexpr Format avi = film<decode_avi_film>("AVI", check_avi_head, "video/x-msvideo video/avi");

// clang-format off
// The format each extension picks (the content never picks or corrects it).
constexpr std::pair<const char*, const Format*> format_table[] = {
    {"png", &png},   {"jpg", &jpeg},  {"jpeg", &jpeg}, {"gif", &gif},           {"webp", &webp},
    {"pbm", &pnm},   {"pgm", &pnm},   {"ppm", &pnm},   {"pam", &pnm},           {"tif", &tiff},
    {"tiff", &tiff}, {"tga", &tga},   {"dds", &dds},   {"bmp", &bmp},           {"ico", &ico},
    {"hdr", &hdr},   {"exr", &exr},   {"ff", &farbfeld}, {"farbfeld", &farbfeld}, {"qoi", &qoi},
    {"heic", &heif}, {"heif", &heif}, {"hif", &heif},  {"avif", &heif},           {"cur", &cur},
    // Camera RAW files, one format for all: LibRaw tells the makers' containers apart itself.
    {"dng", &raw},   {"cr2", &raw},   {"cr3", &raw},   {"crw", &raw},           {"nef", &raw},
    {"nrw", &raw},   {"arw", &raw},   {"srf", &raw},   {"sr2", &raw},           {"orf", &raw},
    {"rw2", &raw},   {"raf", &raw},   {"pef", &raw},   {"srw", &raw},           {"x3f", &raw},
    {"3fr", &raw},   {"iiq", &raw},
    {"mp4", &mp4},   {"m4v", &mp4},   {"mov", &mov},   {"qt", &mov},            {"3gp", &three_gp},
    {"webm", &webm}, {"mkv", &mkv},   {"avi", &avi},
};
// clang-format on

// Runs one of `format`'s functions; the one place where a decoder's reason gets its format's name
// ("PNG: …", "PNG header: …"). A size refusal says what would take the memory and passes as it is.
template <typename Call>
auto naming(const Format& format, Call&& call) {
    try {
        return call();
    } catch (const SizeLimitError&) {
        throw;
    } catch (const ImagingError& error) {
        std::string named = format.name;
        if (error.part != nullptr) named.append(" ").append(error.part);
        throw ImagingError(named + ": " + error.what());
    }
}

// Runs `format`'s decoder into `out`, fresh, and names the format in its reasons. A decoder that
// picks what to decode by size is given `bound` (unknown_bound: none is known).
void run_decoder(const Format& format, FileBytes file, Image& out, std::uint32_t bound = unknown_bound) {
    out.orientation = 1;
    out.taken_ms.reset();
    out.taken_offset_minutes = 0;
    out.duration_ms.reset();
    out.icc_profile.clear();
    out.cut_short = false;
    if (format.decode_sized != nullptr)
        naming(format, [&] { format.decode_sized(file, bound, out); });
    else
        naming(format, [&] { format.decode(file, out); });
    assert(format.delivers & (1u << unsigned(out.layout)));
}

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A source file open for reading, and the size it had when opened.
struct OpenedFile {
    int descriptor;
    std::size_t size;
};

// Reads up to `count` bytes at `to`; fewer only where the file ends first (it shrank while we
// read it: the caller decodes what is there, and the gallery refuses a file that changed).
std::size_t read_fully(const OpenedFile& file, std::uint8_t* to, std::size_t count) {
    const long long done = read_up_to(file.descriptor, to, count);
    if (done < 0) throw ImagingError(system_error("cannot read the file"));
    return static_cast<std::size_t>(done);
}

// Reads the head of the file, lets the format's head check refuse it, and only then reads the rest, so that
// a file of the wrong format or with a header beyond the limits is never loaded whole.
void read_checked_file(const OpenedFile& file, const Format& format, SampleBuffer& buffer) {
    std::uint8_t head[head_bytes];
    const std::size_t head_size = read_fully(file, head, std::min(file.size, head_bytes));
    naming(format,
           [&] { format.check_head(FileBytes(head, head_size), head_size < head_bytes ? head_size : file.size); });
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

bool has_reader_for(std::string_view file_name) {
    const std::string extension = extension_of(file_name);
    for (const auto& [known, format] : format_table)
        if (extension == known) return format->check_head != nullptr;
    return false;
}

namespace {

// The format that `extension` picks; throws when it picks none. `file_name` is the whole name.
const Format& format_of(const std::string& extension, std::string_view file_name) {
    for (const auto& [candidate, format] : format_table)
        // A format whose reader the program left out (films, see formats.h) is no format.
        if (extension == candidate && format->check_head != nullptr) return *format;
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        throw ImagingError("unsupported picture format: the file name has no extension");
    throw ImagingError("unsupported picture format \"" + extension + "\"");
}

const Format& format_for(std::string_view file_name) { return format_of(extension_of(file_name), file_name); }

void turn_upright(Image& out, SampleBuffer& scratch) {
    if (out.orientation != 1) apply_orientation(out, scratch);
}

// The file is opened first, so that a missing or unreadable one reports the system's reason; it
// is read only once its name has picked a decoder, so that an archive beside the photos
// is never loaded into memory only to be refused.
ReadableFile open_source(const std::string& path) {
    ReadableFile file;
    if (const MaybeFailure failed = open_regular_file(path, file)) throw ImagingError(failed->text());
    return file;
}

OpenedFile opened(const ReadableFile& file) {
    return {file.descriptor.get(), static_cast<std::size_t>(file.status.st_size)};
}

// A film's head is checked like a picture's; then its decoder reads it a piece at a time through
// the descriptor, never whole. Read at offsets, so that the descriptor's own offset stays at the
// start for whoever copies the file next.
void decode_streamed(const OpenedFile& file, const Format& format, Image& out) {
    const ByteSource source = ByteSource::of_descriptor(file.descriptor, file.size);
    std::uint8_t head[head_bytes];
    const long long head_size = source.read_at(0, head, std::min(file.size, head_bytes));
    if (head_size < 0) throw ImagingError(system_error("cannot read the file"));
    const FileBytes read_head(head, static_cast<std::size_t>(head_size));
    naming(format, [&] { format.check_head(read_head, read_head.size() < head_bytes ? read_head.size() : file.size); });
    out.orientation = 1;
    out.taken_ms.reset();
    out.taken_offset_minutes = 0;
    out.duration_ms.reset();
    out.icc_profile.clear();
    out.cut_short = false;
    naming(format, [&] { format.decode_streamed(source, out); });
    assert(format.delivers & (1u << unsigned(out.layout)));
}

}  // namespace

bool is_film(std::string_view file_name) {
    const std::string extension = extension_of(file_name);
    for (const auto& [candidate, format] : format_table)
        if (extension == candidate) return format->decode_streamed != nullptr;
    return false;
}

std::string_view film_types(std::string_view file_name) {
    const std::string extension = extension_of(file_name);
    for (const auto& [candidate, format] : format_table)
        if (extension == candidate) return format->film_types != nullptr ? format->film_types : "";
    return "";
}

void decode_picture(const std::string& path, std::string_view file_name, Image& out, SampleBuffer& file_buffer) {
    const ReadableFile file = open_source(path);
    const Format& format = format_for(file_name);
    if (format.decode_streamed != nullptr) {
        decode_streamed(opened(file), format, out);
    } else {
        read_checked_file(opened(file), format, file_buffer);
        run_decoder(format, FileBytes(file_buffer.data(), file_buffer.size()), out);
    }
    SampleBuffer scratch;
    turn_upright(out, scratch);
}

void decode_bytes(FileBytes file, std::string_view file_name, Image& out) {
    const Format& format = format_for(file_name);
    naming(format, [&] { format.check_head(file.first(std::min(file.size(), head_bytes)), file.size()); });
    run_decoder(format, file, out);
    SampleBuffer scratch;
    turn_upright(out, scratch);
}

void decode_as(FileBytes file, std::string_view extension, Image& out) {
    const std::string name(extension);
    run_decoder(format_of(name, "picture." + name), file, out);
}

namespace {

// The upright picture, decoded whole into scratch.decoded, its size noted for the caller.
const Image& noted_upright(Scratch& scratch) {
    // The fitted picture's buffer is not needed before the picture is upright.
    turn_upright(scratch.decoded, scratch.resized.samples);
    scratch.picture_width = scratch.decoded.width;
    scratch.picture_height = scratch.decoded.height;
    return scratch.decoded;
}

// A film read a piece at a time through its descriptor: nothing of it is kept in scratch.file.
const Image& decode_streamed_whole(const OpenedFile& file, const Format& format, Scratch& scratch) {
    scratch.file.resize_uninitialised(0);
    decode_streamed(file, format, scratch.decoded);
    return noted_upright(scratch);
}

}  // namespace

const Image& decode_picture_fitted(int fd, std::uint64_t file_size, std::string_view file_name, std::uint32_t bound,
                                   Scratch& scratch) {
    const Format& format = format_for(file_name);
    const OpenedFile opened_file{fd, static_cast<std::size_t>(file_size)};
    if (format.decode_streamed != nullptr) return decode_streamed_whole(opened_file, format, scratch);
    read_checked_file(opened_file, format, scratch.file);
    const FileBytes file(scratch.file.data(), scratch.file.size());
    if (format.decode_fitted != nullptr) {
        scratch.decoded.orientation = 1;
        scratch.decoded.taken_ms.reset();
        scratch.decoded.taken_offset_minutes = 0;
        scratch.decoded.duration_ms.reset();
        scratch.decoded.icc_profile.clear();
        scratch.decoded.cut_short = false;
        if (naming(format, [&] { return format.decode_fitted(file, bound, scratch); })) return scratch.resized;
    } else {
        run_decoder(format, file, scratch.decoded, bound);
    }
    return noted_upright(scratch);
}

const Image& decode_picture_whole(int fd, std::uint64_t file_size, std::string_view file_name, std::uint32_t bound,
                                  Scratch& scratch) {
    const Format& format = format_for(file_name);
    const OpenedFile opened_file{fd, static_cast<std::size_t>(file_size)};
    if (format.decode_streamed != nullptr) return decode_streamed_whole(opened_file, format, scratch);
    read_checked_file(opened_file, format, scratch.file);
    run_decoder(format, FileBytes(scratch.file.data(), scratch.file.size()), scratch.decoded, bound);
    return noted_upright(scratch);
}

std::optional<std::uint64_t> declared_decoding_bytes(int fd, std::uint64_t file_size, std::string_view file_name,
                                                     std::uint32_t bound, bool fitted,
                                                     std::optional<std::uint64_t>* profile_bytes) {
    const Format* format = nullptr;
    try {
        format = &format_for(file_name);
    } catch (const ImagingError&) {
        return 0;  // refused by its name, before anything is read
    }
    if (format->decode_streamed != nullptr) return std::nullopt;
    const ByteSource source = ByteSource::of_descriptor(fd, file_size);
    std::uint8_t head[head_bytes];
    const long long head_size = source.read_at(0, head, std::min<std::uint64_t>(file_size, head_bytes));
    if (head_size < 0) return 0;  // the step fails to read it too
    const std::size_t read = static_cast<std::size_t>(head_size);
    const std::uint64_t size_seen = read < head_bytes ? read : file_size;
    try {
        AdmittedBytes admitted;
        format->check_head(FileBytes(head, read), size_seen);
        if (format == &jpeg && (!admitted.largest() || fitted)) {
            std::vector<std::uint8_t> exif;
            std::uint64_t profile = 0;
            const std::vector<std::uint8_t> frame = jpeg_frame_head(source, exif, profile);
            if (!frame.empty()) format->check_head(FileBytes(frame), file_size);
            if (!frame.empty() && profile_bytes != nullptr) *profile_bytes = profile;
            // Refused above when too large; fitted as it is decoded, it is never held whole.
            if (!frame.empty() && fitted)
                if (const std::optional<std::uint64_t> fused =
                        jpeg_fused_bytes(FileBytes(frame), FileBytes(exif), bound))
                    return fused;
        }
        if (format == &tiff && !admitted.largest()) check_tiff_declared(source);
        // A PNM file carries no colour profile.
        if (format == &pnm && profile_bytes != nullptr) *profile_bytes = 0;
        // Fitted as it is read, the picture is never held whole.
        if (fitted && format->fitted_bytes != nullptr)
            if (const std::optional<FittedHold> hold = format->fitted_bytes(source, FileBytes(head, read), bound)) {
                if (profile_bytes != nullptr && hold->profile_bytes) *profile_bytes = hold->profile_bytes;
                return hold->bytes;
            }
        if (format == &raw) {
            // A development comes out in sRGB; a preview's profile lies in its bytes, counted there.
            if (profile_bytes != nullptr) *profile_bytes = 0;
            return raw_declared_bytes(fd, file_size, bound, fitted);
        }
        if (format == &heif) try {
                check_heif_declared(source);
            } catch (const ImagingError&) {
                return admitted.largest();  // the decoder, given the whole file, says what it makes of it
            }
        return admitted.largest();
    } catch (const ImagingError&) {
        return 0;
    }
}

}  // namespace mosaiko
