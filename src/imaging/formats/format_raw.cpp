// Camera RAW files (DNG, CR2, CR3, NEF, ARW, ORF, RW2, RAF, …) through LibRaw, over the file's
// bytes in memory: the embedded preview where it is large enough, else LibRaw's own development
// (raw_sized.h says which and why). LibRaw is held to the memory limits before it allocates
// anything large, kept on the calling thread (the workers already keep every core busy), and its
// complaints become reasons instead of lines on standard error. A file LibRaw does not know (a
// Sigma X3F, which Debian's LibRaw has no reader for; a camera newer than LibRaw) is shown from
// the JPEG preview its own structure points to (raw_embedded_jpeg.h), when that is large enough.
// A DNG stub, whose picture was left out, is named for what it is.
// Index of this file, in order (it runs past 300 lines):
// - on_memory_error
// - on_data_error
// - in_words: libRaw's error codes in words a user can act on
// - check
// - does_not_know: whether LibRaw refused to open a file because it does not know its camera or its format
// - camera_unknown
// - orientation_of: the EXIF orientation of LibRaw's `flip` (bit 2 transposes, bit 1 turns rows upside down
// - keep_on_this_thread: libRaw's demosaicing runs OpenMP loops
// - is_mosaic
// - development_for
// - check_development_memory
// - copy_bitmap: an 8-bit bitmap preview, one or three samples a pixel, into `out`
// - large_enough
// - unpack_preview: unpacks the file's preview if it has one that may be large enough for `bound`
// - jpeg_of
// - read_preview: the unpacked preview into `out`, if it can be read and is large enough
// - develop: libRaw's development into `out`, upright
// - check_raw_data_in_file: a file whose raw data runs past its end was cut short
// - begins_with
// - check_raw_head: the signatures of the containers LibRaw reads RAW files from
// - open_raw: null when LibRaw does not know the file's camera or format
// - decode_opened: the preview, if it serves, else a development, into `out`
// - why_without_libraw: why a file that LibRaw cannot open has no picture of its own
// - preview_without_libraw: the preview of a file LibRaw does not know
// - decoding_preview
// - bytes_of
// - decode_preview_without_libraw: decode_raw_sized and decode_raw_fitted for such a file
// - decode_preview_without_libraw_fitted
// - decode_raw_sized
// - decode_raw_fitted
// - decode_raw

#include <dlfcn.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "imaging/formats/formats.h"
#include "imaging/formats/jpeg_fused.h"
#include "imaging/formats/raw_embedded_jpeg.h"
#include "imaging/formats/raw_sized.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample_stream.h"

namespace mosaiko {

namespace {

// What LibRaw reported through its callbacks, which would otherwise print it on standard error.
struct Complaints {
    bool out_of_memory = false;
    bool cut_short = false;     // LibRaw met the end of the file while it read data
    long long damaged_at = -1;  // where LibRaw first found corrupt data, or -1
};

void on_memory_error(void* data, const char*, const char*) { static_cast<Complaints*>(data)->out_of_memory = true; }

void on_data_error(void* data, const char*, int offset) {
    auto& complaints = *static_cast<Complaints*>(data);
    if (offset < 0)
        complaints.cut_short = true;
    else if (complaints.damaged_at < 0)
        complaints.damaged_at = offset;
}

// LibRaw's error codes in words a user can act on.
std::string in_words(int code, const Complaints& complaints) {
    if (complaints.cut_short) return "the file is cut short (its data runs past its end)";
    if (complaints.out_of_memory) return "LibRaw ran out of memory";
    switch (code) {
    case LIBRAW_FILE_UNSUPPORTED:
        return "LibRaw " + std::string(libraw_version()) +
               " does not read this file (it is damaged, or from a camera or in a variant that LibRaw does not know)";
    case LIBRAW_IO_ERROR: return "the file is cut short or damaged (LibRaw read past its end)";
    case LIBRAW_DATA_ERROR: return "the file's data is damaged";
    case LIBRAW_UNSUFFICIENT_MEMORY: return "LibRaw ran out of memory";
    case LIBRAW_TOO_BIG: return "its raw data would take more than 512 MiB";
    case LIBRAW_MEMPOOL_OVERFLOW:
        return "the file asks LibRaw for more separate blocks of memory than it allows (it is damaged)";
    case LIBRAW_BAD_CROP: return "the file declares a crop outside its picture";
    default: break;
    }
    std::string reason = libraw_strerror(code);
    if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason + " (LibRaw error " + std::to_string(code) + ")";
}

void check(int code, const char* operation, const Complaints& complaints) {
    if (code != LIBRAW_SUCCESS) throw ImagingError(std::string(operation) + ": " + in_words(code, complaints));
}

// Whether LibRaw refused to open a file because it does not know its camera or its format, rather
// than because the file is cut short or LibRaw ran out of memory.
bool does_not_know(int code, const Complaints& complaints) {
    return code == LIBRAW_FILE_UNSUPPORTED && !complaints.cut_short && !complaints.out_of_memory;
}

std::string camera_unknown() {
    return "Mosaiko cannot read RAW files of this camera (LibRaw " + std::string(libraw_version()) +
           " does not know it)";
}

// The EXIF orientation of LibRaw's `flip` (bit 2 transposes, bit 1 turns rows upside down, bit 0
// mirrors columns), the inverse of the mapping LibRaw reads TIFF's Orientation tag with.
int orientation_of(int flip) {
    constexpr int exif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? exif[flip] : 1;
}

// LibRaw's demosaicing runs OpenMP loops, which would start a team of threads beside every busy
// worker. The OpenMP runtime comes in with LibRaw; looking its setter up instead of linking it
// keeps the build free of any one compiler's OpenMP flags. The setting holds for this thread only.
void keep_on_this_thread() {
    using SetThreads = void (*)(int);
    static const auto set_threads = reinterpret_cast<SetThreads>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (set_threads != nullptr) set_threads(1);
}

bool is_mosaic(const LibRaw& raw) { return raw.imgdata.idata.filters != 0; }

// The picture a development gives: half size merges each 2 × 2 block of a mosaic into one pixel
// (no demosaicing), which LibRaw does only for a mosaic.
struct Development {
    std::uint64_t width, height;
    bool half;
};

Development development_for(const LibRaw& raw, std::uint32_t bound) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const std::uint64_t half_width = (sizes.width + 1u) / 2, half_height = (sizes.height + 1u) / 2;
    const bool half = is_mosaic(raw) && bound != unknown_bound && std::max(half_width, half_height) >= bound;
    return half ? Development{half_width, half_height, true} : Development{sizes.width, sizes.height, false};
}

// A development holds the raw data (16 bits a photosite, four samples a pixel for a picture
// that is no mosaic), LibRaw's working picture (four 16-bit samples a pixel; a second one where
// it stretches or turns a Fujifilm picture) and the 8-bit result at once. Checked before unpacking.
std::uint64_t raw_data_bytes(LibRaw& raw) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    return std::uint64_t(sizes.raw_width) * (sizes.raw_height + 8u) * (is_mosaic(raw) ? 2 : 8);
}

std::uint64_t development_bytes(LibRaw& raw, const Development& development) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const std::uint64_t pixels = development.width * development.height;
    const int working_copies = sizes.pixel_aspect != 1.0 || raw.is_fuji_rotated() ? 2 : 1;
    return raw_data_bytes(raw) + pixels * 8 * working_copies + pixels * 3;
}

void check_development_memory(LibRaw& raw, const Development& development) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    check_decoded_size(development.width, development.height, PixelLayout::rgb8);
    const std::uint64_t raw_bytes = raw_data_bytes(raw);
    const std::uint64_t total = development_bytes(raw, development);
    constexpr std::uint64_t allowed = max_decoded_bytes + max_decoded_bytes / 5;
    if (raw_bytes > max_decoded_bytes || total > allowed)
        throw SizeLimitError("developing the RAW picture (" + std::to_string(sizes.raw_width) + "×" +
                             std::to_string(sizes.raw_height) + " photosites into " +
                             std::to_string(development.width) + "×" + std::to_string(development.height) +
                             ") needs its raw data, LibRaw's working picture " + "and the result at once (" +
                             std::to_string(total >> 20) + " MiB), more than the " + std::to_string(allowed >> 20) +
                             " MiB a picture may take while it is decoded");
}

// An 8-bit bitmap preview, one or three samples a pixel, into `out`; false if LibRaw's bitmap is
// not that.
bool copy_bitmap(const libraw_thumbnail_t& thumb, Image& out) {
    const std::size_t channels = thumb.tcolors == 1 ? 1 : thumb.tcolors == 3 ? 3 : 0;
    const std::uint64_t pixels = std::uint64_t(thumb.twidth) * thumb.theight;
    if (channels == 0 || thumb.thumb == nullptr || thumb.tlength < pixels * channels) return false;
    out.allocate(thumb.twidth, thumb.theight, PixelLayout::rgb8);
    const auto* from = reinterpret_cast<const std::uint8_t*>(thumb.thumb);
    std::uint8_t* to = out.samples.data();
    if (channels == 3) {
        std::memcpy(to, from, pixels * 3);
    } else {
        for (std::uint64_t i = 0; i < pixels; ++i) to[3 * i] = to[3 * i + 1] = to[3 * i + 2] = from[i];
    }
    return true;
}

bool large_enough(std::uint32_t width, std::uint32_t height, std::uint32_t bound) {
    return bound == unknown_bound || std::max(width, height) >= bound;
}

enum class Preview { none, jpeg, bitmap };

// Unpacks the file's preview if it has one that may be large enough for `bound` (LibRaw picks
// the largest of the file's previews) and answers its kind.
Preview unpack_preview(LibRaw& raw, std::uint32_t bound) {
    const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
    // thumbOK: a preview of a kind that LibRaw extracts, lying within the file.
    if (!raw.thumbOK()) return Preview::none;
    // Some formats record no size beside the preview: its decoded size tells.
    if (thumb.twidth != 0 && thumb.theight != 0 && !large_enough(thumb.twidth, thumb.theight, bound))
        return Preview::none;
    if (raw.unpack_thumb() != LIBRAW_SUCCESS || thumb.thumb == nullptr) return Preview::none;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) return Preview::jpeg;
    return thumb.tformat == LIBRAW_THUMBNAIL_BITMAP ? Preview::bitmap : Preview::none;
}

FileBytes jpeg_of(const libraw_thumbnail_t& thumb) {
    return {reinterpret_cast<const std::uint8_t*>(thumb.thumb), thumb.tlength};
}

// The unpacked preview into `out`, if it can be read and is large enough. One that cannot be
// read is passed over for a development, which may still succeed: the preview is a convenience,
// not the picture.
bool read_preview(LibRaw& raw, Preview preview, std::uint32_t bound, Image& out) {
    try {
        if (preview == Preview::jpeg) {
            // The project's own JPEG reader, so that the preview's ICC profile and CMYK rules
            // apply as to any JPEG. Its EXIF orientation is not the RAW file's: the caller sets it.
            decode_jpeg(jpeg_of(raw.imgdata.thumbnail), out);
        } else if (preview != Preview::bitmap || !copy_bitmap(raw.imgdata.thumbnail, out)) {
            return false;
        }
    } catch (const ImagingError&) {
        return false;
    }
    return large_enough(out.width, out.height, bound);
}

// LibRaw's development into `out`, upright: camera white balance, sRGB, 8 bits, at the size
// `development` says.
void develop(LibRaw& raw, const Development& development, const Complaints& complaints, Image& out) {
    raw.imgdata.params.half_size = development.half ? 1 : 0;
    check(raw.unpack(), "cannot unpack the raw data", complaints);
    if (complaints.damaged_at >= 0)
        throw ImagingError("the raw data is damaged (LibRaw found corrupt data at byte " +
                           std::to_string(complaints.damaged_at) + ")");
    check(raw.dcraw_process(), "cannot develop the raw data", complaints);
    int width = 0, height = 0, colours = 0, bits = 0;
    raw.get_mem_image_format(&width, &height, &colours, &bits);
    if (bits != 8 || (colours != 1 && colours != 3) || width <= 0 || height <= 0)
        throw ImagingError("LibRaw developed the picture into " + std::to_string(colours) + " samples of " +
                           std::to_string(bits) + " bits, " + std::to_string(width) + "×" + std::to_string(height));
    out.allocate(std::uint32_t(width), std::uint32_t(height), PixelLayout::rgb8);
    out.orientation = 1;  // LibRaw turns what it develops
    out.icc_profile.clear();
    std::uint8_t* samples = out.samples.data();
    check(raw.copy_mem_image(samples, width * colours, 0), "cannot copy the developed picture", complaints);
    if (colours == 1) {
        // Grey samples at the start of the buffer, spread to RGB from the end so none is overwritten unread.
        for (std::size_t i = std::size_t(width) * std::size_t(height); i-- > 0;)
            samples[3 * i] = samples[3 * i + 1] = samples[3 * i + 2] = samples[i];
    }
}

// A file whose raw data runs past its end was cut short: its preview may be whole, but the
// gallery would publish a damaged file behind it, so it fails as a development would. Only where
// LibRaw knows the data's length, which depends on the format.
void check_raw_data_in_file(LibRaw& raw, std::uint64_t file_size) {
    const auto& unpacker = raw.get_internal_data_pointer()->unpacker_data;
    const std::uint64_t offset = std::uint64_t(std::max<INT64>(unpacker.data_offset, 0));
    if (unpacker.data_size != 0 && offset + unpacker.data_size > file_size)
        throw ImagingError("the file is cut short: its raw data ends at byte " +
                           std::to_string(offset + unpacker.data_size) + ", past the file's " +
                           std::to_string(file_size) + " bytes");
}

bool begins_with(FileBytes head, std::size_t at, const char* signature, std::size_t length) {
    return head.size() >= at + length && std::memcmp(head.data() + at, signature, length) == 0;
}

}  // namespace

// The signatures of the containers LibRaw reads RAW files from: TIFF and its variants (DNG, CR2,
// NEF, ARW, PEF, SRW, 3FR; Olympus' and Panasonic's own magic numbers), Canon's CIFF (CRW) and
// ISO media (CR3), Fujifilm's RAF, Sigma's X3F and Phase One's IIQ. The picture's size lies deep
// in the file (sub-directories, maker notes), so the decoder checks it, before unpacking anything.
void check_raw_head(FileBytes head, std::uint64_t) {
    const char* const tiff_like[] = {"II*\0", "MM\0*", "IIRO", "IIRS", "MMOR", "IIU\0"};
    for (const char* signature : tiff_like)
        if (begins_with(head, 0, signature, 4)) return;
    if (begins_with(head, 6, "HEAPCCDR", 8) || begins_with(head, 0, "FUJIFILM", 8) || begins_with(head, 0, "FOVb", 4) ||
        (begins_with(head, 4, "ftyp", 4) && begins_with(head, 8, "crx ", 4)))
        return;
    for (std::size_t at = 0; at + 4 <= std::min<std::size_t>(head.size(), 32); ++at)
        if (begins_with(head, at, "IIII", 4) || begins_with(head, at, "MMMM", 4)) return;
    throw ImagingError("not a camera RAW file (it begins with the signature of none of the RAW formats)");
}

namespace {

// One LibRaw object over the file's bytes, and what it complained of. On the heap: LibRaw holds
// several hundred kilobytes of tables, and its callbacks keep the complaints' address.
struct RawFile {
    LibRaw raw{LIBRAW_OPTIONS_NONE};
    Complaints complaints;
};

// Null when LibRaw does not know the file's camera or format.
std::unique_ptr<RawFile> open_raw(FileBytes file) {
    check_raw_head(file.first(std::min(file.size(), head_bytes)), file.size());
    keep_on_this_thread();
    auto opened = std::make_unique<RawFile>();
    LibRaw& raw = opened->raw;
    raw.set_memerror_handler(on_memory_error, &opened->complaints);
    raw.set_dataerror_handler(on_data_error, &opened->complaints);
    libraw_output_params_t& params = raw.imgdata.params;
    params.use_camera_wb = 1;
    params.output_color = 1;  // sRGB
    params.output_bps = 8;
    params.max_raw_memory_mb = unsigned(max_decoded_bytes >> 20);
    // LibRaw reads from the buffer and never writes to it; its interface predates const.
    const int code = raw.open_buffer(const_cast<std::uint8_t*>(file.data()), file.size());
    if (does_not_know(code, opened->complaints)) return nullptr;
    check(code, "cannot read the file's structure", opened->complaints);
    check_raw_data_in_file(raw, file.size());
    return opened;
}

// The preview, if it serves, else a development, into `out`.
void decode_opened(RawFile& file, Preview preview, std::uint32_t bound, Image& out) {
    if (preview != Preview::none && read_preview(file.raw, preview, bound, out)) {
        out.orientation = orientation_of(file.raw.imgdata.sizes.flip);
        return;
    }
    out.icc_profile.clear();
    const Development development = development_for(file.raw, bound);
    check_development_memory(file.raw, development);
    develop(file.raw, development, file.complaints, out);
}

// Why a file that LibRaw cannot open has no picture of its own: most such files are fine, only
// LibRaw is too old for them; a DNG stub has none.
std::string why_without_libraw(const RawStructure& structure) {
    return structure.dng_without_picture ? "a RAW file without a picture (none of its directories holds one)"
                                         : camera_unknown();
}

// The preview of a file LibRaw does not know. Nothing can be developed instead, so it serves
// whatever its size, as the camera's own tools show it: a small one grows to the bound as any
// small picture does, which is better than no tile at all.
EmbeddedJpeg preview_without_libraw(const RawStructure& structure, std::uint32_t) {
    const std::optional<EmbeddedJpeg>& preview = structure.largest_jpeg;
    if (!preview) throw ImagingError(why_without_libraw(structure));
    return *preview;
}

// Runs `decode` on such a preview; the JPEG reader's reason says what became of the preview.
template <typename Decode>
auto decoding_preview(const RawStructure& structure, Decode&& decode) {
    try {
        return decode();
    } catch (const SizeLimitError&) {
        throw;
    } catch (const ImagingError& error) {
        throw ImagingError(why_without_libraw(structure) + ", and the preview it carries cannot be read (" +
                           error.what() + ")");
    }
}

FileBytes bytes_of(FileBytes file, const EmbeddedJpeg& preview) {
    return file.subspan(std::size_t(preview.offset), std::size_t(preview.length));
}

// decode_raw_sized and decode_raw_fitted for such a file: the JPEG reader's own, with the same
// size rules as any JPEG, its picture turned by the RAW file's orientation, never the preview's.
void decode_preview_without_libraw(FileBytes file, std::uint32_t bound, Image& out) {
    const RawStructure structure = read_raw_structure(ByteSource::of_memory(file));
    const EmbeddedJpeg preview = preview_without_libraw(structure, bound);
    decoding_preview(structure, [&] { decode_jpeg(bytes_of(file, preview), out); });
    out.orientation = preview.orientation;
}

bool decode_preview_without_libraw_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch) {
    const RawStructure structure = read_raw_structure(ByteSource::of_memory(file));
    const EmbeddedJpeg preview = preview_without_libraw(structure, bound);
    const FileBytes jpeg = bytes_of(file, preview);
    if (preview.orientation != 1)
        decoding_preview(structure, [&] { decode_jpeg(jpeg, scratch.decoded); });
    else if (decoding_preview(structure, [&] { return decode_jpeg_fitted(jpeg, bound, scratch); }))
        return true;
    scratch.decoded.orientation = preview.orientation;
    return false;
}

}  // namespace

void decode_raw_sized(FileBytes file, std::uint32_t bound, Image& out) {
    const std::unique_ptr<RawFile> opened = open_raw(file);
    if (opened == nullptr) return decode_preview_without_libraw(file, bound, out);
    decode_opened(*opened, unpack_preview(opened->raw, bound), bound, out);
}

bool decode_raw_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch) {
    const std::unique_ptr<RawFile> opened = open_raw(file);
    if (opened == nullptr) return decode_preview_without_libraw_fitted(file, bound, scratch);
    Preview preview = unpack_preview(opened->raw, bound);
    const libraw_thumbnail_t& thumb = opened->raw.imgdata.thumbnail;
    // A JPEG preview of a RAW file that needs no turning is fitted while it is decoded, as a JPEG
    // file is: most of what a RAW file's thumbnail costs is decoding its full-size preview. Only
    // where its recorded size says it is large enough, since a fitted picture no longer tells.
    if (preview == Preview::jpeg && orientation_of(opened->raw.imgdata.sizes.flip) == 1 && thumb.twidth != 0 &&
        thumb.theight != 0) {
        try {
            if (decode_jpeg_fitted(jpeg_of(thumb), bound, scratch)) return true;
            scratch.decoded.orientation = 1;  // the RAW file's, not the preview's own
            if (large_enough(scratch.decoded.width, scratch.decoded.height, bound)) return false;
        } catch (const ImagingError&) {
            // passed over for a development, as read_preview does
        }
        preview = Preview::none;
    }
    scratch.decoded.icc_profile.clear();
    decode_opened(*opened, preview, bound, scratch.decoded);
    return false;
}

void decode_raw(FileBytes file, Image& out) { decode_raw_sized(file, unknown_bound, out); }

namespace {

// What decoding the preview of a file LibRaw does not know holds: the JPEG is decoded where it
// lies in the file's bytes. Nothing when no preview serves (the decoder says why).
std::optional<std::uint64_t> preview_without_libraw_bytes(const ByteSource& file, std::uint32_t bound, bool fitted) {
    const std::optional<EmbeddedJpeg> preview = read_raw_structure(file).largest_jpeg;
    if (!preview || !large_enough(preview->width, preview->height, bound)) return std::nullopt;
    const Size own{preview->width, preview->height};
    const Size target = fit_into_square(own.width, own.height, bound);
    const bool fused = fitted && preview->orientation == 1 && RowStreamResampler::available() && target != own;
    return fused ? RowStreamResampler::bytes_for(own.width, own.height, target.width, target.height)
                 : std::uint64_t(own.width) * own.height * 3;
}

}  // namespace

std::optional<std::uint64_t> raw_declared_bytes(int fd, std::uint64_t file_size, std::uint32_t bound, bool fitted) {
    keep_on_this_thread();
    const auto opened = std::make_unique<RawFile>();
    LibRaw& raw = opened->raw;
    raw.set_memerror_handler(on_memory_error, &opened->complaints);
    raw.set_dataerror_handler(on_data_error, &opened->complaints);
    raw.imgdata.params.max_raw_memory_mb = unsigned(max_decoded_bytes >> 20);
    // LibRaw reads what it parses through a path of its own; this one names the open file itself.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int code = raw.open_file(path.c_str());
    if (does_not_know(code, opened->complaints))
        return preview_without_libraw_bytes(ByteSource::of_descriptor(fd, file_size), bound, fitted);
    if (code != LIBRAW_SUCCESS) return std::nullopt;
    const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
    // A preview whose size the file does not record is taken to serve, at the sensor's size at
    // the most, as cameras write them (unpack_preview tries it first too).
    const bool size_known = thumb.twidth != 0 && thumb.theight != 0;
    // Its kind may be known only once it is unpacked: cameras' previews are JPEGs.
    const bool jpeg_preview = thumb.tformat == LIBRAW_THUMBNAIL_JPEG || thumb.tformat == LIBRAW_THUMBNAIL_UNKNOWN;
    if (raw.thumbOK() && (!size_known || large_enough(thumb.twidth, thumb.theight, bound)) &&
        (jpeg_preview || thumb.tformat == LIBRAW_THUMBNAIL_BITMAP)) {
        // The preview unpacked beside the file, then decoded: fitted as it is, where the JPEG
        // needs no turning, else whole.
        const Size own = size_known ? Size{thumb.twidth, thumb.theight}
                                    : Size{raw.imgdata.sizes.width, raw.imgdata.sizes.height};
        if (own.width == 0 || own.height == 0) return std::nullopt;
        const Size target = fit_into_square(own.width, own.height, bound);
        const bool fused = fitted && jpeg_preview && RowStreamResampler::available() &&
                           orientation_of(raw.imgdata.sizes.flip) == 1 && target != own;
        const std::uint64_t decoding =
            fused ? RowStreamResampler::bytes_for(own.width, own.height, target.width, target.height)
                  : std::uint64_t(own.width) * own.height * 3;
        return std::uint64_t(thumb.tlength) + decoding;
    }
    const Development development = development_for(raw, bound);
    if (development.width == 0 || development.height == 0) return std::nullopt;
    return development_bytes(raw, development);
}

}  // namespace mosaiko
