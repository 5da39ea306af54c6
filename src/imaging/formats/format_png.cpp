#include <spng.h>
// Index of this file, in order (it runs past 300 lines):
// - in_units
// - check: `part`
// - has_transparency_chunk: whether a tRNS chunk comes before the picture data
// - metadata_room: what the decompressed metadata may take
// - check_picture_data_checksums: libspng checks a chunk's CRC when it reads the header of the chunk after it
// - check_row_buffers: besides the picture and its metadata, libspng holds two rows as stored
// - alpha_in_colour_type
// - record_metadata: the date, orientation and colour profile, from the chunks libspng has read
// - is_cut_short: libspng's answers when the file ends inside the picture data
// - read_piece
// - decode_cut_short: a non-interlaced PNG whose picture data ends early, decoded again row by row as RGBA
// - check_png_head
// - walk_chunks
// - decode_rows_fitted: the rows of a picture that is not interlaced, in order and in `layout`
// - orientation_before_rows: the orientation the picture is known to have before its first row comes
// - decode_png_into: every PNG comes out as 8-bit RGB, or 8-bit RGBA when it has an alpha channel or a tRNS chunk
// - decode_png
// - decode_png_fitted
// - png_fitted_bytes: an iCCP chunk's profile inflates to no size the structure tells

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/fitted_rows.h"
#include "imaging/formats/formats.h"
#include "imaging/exif.h"

namespace mosaiko {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// What the text, ICC profile and EXIF chunks may take once decompressed, whatever the file's size:
// a 9 KB file may well carry 12 KB of EXIF text or a 60 KB ProPhoto profile. It counts against the
// decoded-size limit together with the picture (metadata_room).
constexpr std::size_t metadata_cap = std::size_t(64) << 20;

std::string in_units(std::size_t bytes) {
    return bytes % (std::size_t(1) << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                               : std::to_string(bytes >> 10) + " KiB";
}

constexpr const char* cut_before_first_row = "the file is cut short before the first row of the picture";

// `part`: the part of the file libspng was reading, when it is worth naming (ImagingError::part).
// `room`: what the metadata could take, for the reason of a refusal of the chunk limits.
void check(int status, const char* part = nullptr, std::size_t room = metadata_cap) {
    if (status == SPNG_ECHUNK_LIMITS)
        throw ImagingError("the text, ICC profile and EXIF chunks would take more than " + in_units(room) +
                               " once read and decompressed, the most they may take beside the picture (" +
                               spng_strerror(status) + ")",
                           part);
    if (status == SPNG_IO_EOF) throw ImagingError(cut_before_first_row, part);
    if (status != 0) throw ImagingError(spng_strerror(status), part);
}

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether a tRNS chunk comes before the picture data: it makes the picture RGBA, which the room left
// for its metadata must count before libspng reads (and inflates) any of those chunks. A chunk list
// that runs off the file ends the walk; libspng then refuses the file on its own.
bool has_transparency_chunk(FileBytes file) {
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        const auto type = file.subspan(at + 4, 4);
        if (std::memcmp(type.data(), "IDAT", 4) == 0) return false;
        if (std::memcmp(type.data(), "tRNS", 4) == 0) return true;
        at += std::size_t(length) + 12;
    }
    return false;
}

// What the decompressed metadata may take: the fixed cap, or less when the picture leaves less of
// the decoded-size limit, so that the samples and what libspng holds beside them stay within it.
std::size_t metadata_room(std::uint64_t picture_bytes) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(metadata_cap, max_decoded_bytes - picture_bytes));
}

// libspng checks a chunk's CRC when it reads the header of the chunk after it, which it never does
// for the IDAT chunk that completes the picture (nor for IDAT chunks after that one): damage there
// would pass. The CRCs of the whole run of IDAT chunks are checked here after the picture is
// decoded, at the cost of one pass over the compressed data (milliseconds for a photo). Chunks
// after the run are left alone: browsers show files whose IEND chunk or trailing text is damaged.
void check_picture_data_checksums(FileBytes file) {
    bool in_run = false;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        if (length > file.size() - at - 12) return;  // cut short: libspng has judged what it read
        const bool idat = std::memcmp(file.data() + at + 4, "IDAT", 4) == 0;
        if (!idat && in_run) return;
        if (idat) {
            in_run = true;
            const auto crc = crc32(0, file.data() + at + 4, length + 4);
            if (crc != be32(file, at + 8 + length))
                throw ImagingError("the checksum (CRC) of an IDAT chunk does not match: the picture data is damaged",
                                   "data");
        }
        at += std::size_t(length) + 12;
    }
}

std::uint64_t samples_per_pixel(unsigned colour_type) {
    switch (colour_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;  // grey, palette
    }
}

// Besides the picture and its metadata, libspng holds two rows as stored (the one being defiltered
// and the one above it), and an interlaced picture's row in the delivered layout: rows of 16-bit
// RGBA take eight bytes a pixel, so that a picture one row high and tens of millions of pixels wide
// would take gigabytes in a file of a kilobyte. Together they must keep to what a step may take,
// 1.2 × the decoded-size limit.
void check_row_buffers(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colour_type, bool interlaced,
                       PixelLayout layout) {
    const std::uint64_t picture_bytes = std::uint64_t(width) * height * bytes_per_pixel(layout);
    const std::uint64_t stored_row = (std::uint64_t(width) * samples_per_pixel(colour_type) * depth + 7) / 8 + 1;
    const std::uint64_t row_bytes = 2 * stored_row + (interlaced ? std::uint64_t(width) * bytes_per_pixel(layout) : 0);
    if (picture_bytes + metadata_room(picture_bytes) + row_bytes > max_decoded_bytes + max_decoded_bytes / 5)
        throw ImagingError("decoding the picture (" + std::to_string(width) + "×" + std::to_string(height) + ", " +
                           std::to_string(depth) + "-bit samples) needs rows of " + std::to_string(row_bytes >> 20) +
                           " MiB beside the picture (" + std::to_string(picture_bytes >> 20) +
                           " MiB) and its metadata, more than 614 MiB in all");
}

bool alpha_in_colour_type(unsigned colour_type) {
    return colour_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || colour_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
}

// The date, orientation and colour profile, from the chunks libspng has read.
void record_metadata(spng_ctx* ctx, Image& out) {
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) == 0 && exif.data != nullptr) {
        const ExifFacts facts = exif_facts({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
        out.orientation = facts.orientation;
        out.taken_ms = facts.taken_ms;
        out.taken_offset_minutes = facts.taken_offset_minutes;
    }
    // The iCCP chunk's profile, which libspng has inflated; a damaged chunk is no profile.
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile != nullptr && iccp.profile_len > 0) {
        const auto* profile = reinterpret_cast<const std::uint8_t*>(iccp.profile);
        out.icc_profile.assign(profile, profile + iccp.profile_len);
    }
}

// libspng's answers when the file ends inside the picture data: within a chunk, or where the
// next chunk is not the picture data's.
bool is_cut_short(int status) { return status == SPNG_IO_EOF || status == SPNG_EIDAT_TOO_SHORT; }

// The file, served to libspng a piece at a time as a stream: read whole from memory, libspng takes
// a chunk whole or not at all, while from a stream it inflates the picture data 8 KiB at a time,
// so that the rows of a cut chunk's part that is there come out too.
struct StreamedFile {
    FileBytes file;
    std::size_t at = 0;
};

int read_piece(spng_ctx*, void* user, void* to, std::size_t length) {
    auto& source = *static_cast<StreamedFile*>(user);
    if (length > source.file.size() - source.at) return SPNG_IO_EOF;
    std::memcpy(to, source.file.data() + source.at, length);
    source.at += length;
    return 0;
}

// A non-interlaced PNG whose picture data ends early, decoded again row by row as RGBA: the rows
// that came through, the rest transparent, as browsers show it. An interlaced one is refused: every
// row of it would lack the pixels of the passes that did not come.
void decode_cut_short(FileBytes file, const spng_ihdr& header, std::size_t room, Image& out) {
    if (header.interlace_method != 0)
        throw ImagingError("the file is cut short inside its interlaced picture data, which leaves no row whole",
                           "data");
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) throw ImagingError("out of memory");
    StreamedFile source{file};
    check(spng_set_png_stream(ctx.get(), read_piece, &source));
    check(spng_set_chunk_limits(ctx.get(), room, room), nullptr, room);
    out.allocate(header.width, header.height, PixelLayout::rgba8);
    const int started =
        spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (is_cut_short(started)) throw ImagingError(cut_before_first_row, "data");
    check(started, "data");
    record_metadata(ctx.get(), out);
    std::uint32_t rows = 0;
    spng_row_info row{};
    int status = 0;
    while (status == 0 && spng_get_row_info(ctx.get(), &row) == 0) {
        status = spng_decode_row(ctx.get(), out.row(row.row_num), out.row_bytes());
        if (status == 0 || status == SPNG_EOI) ++rows;
    }
    if (rows == 0) throw ImagingError(cut_before_first_row, "data");
    std::memset(out.row(rows), 0, out.row_bytes() * (header.height - rows));
    out.cut_short = rows < header.height;
}

}  // namespace

void check_png_head(FileBytes head, std::uint64_t) {
    if (head.size() < sizeof png_signature || std::memcmp(head.data(), png_signature, sizeof png_signature) != 0)
        throw ImagingError("not a PNG file (it does not begin with the PNG signature 89 50 4E 47 0D 0A 1A 0A)");
    // The IHDR chunk comes first; a tRNS chunk could only make the picture larger.
    if (head.size() >= 29 && std::memcmp(head.data() + 12, "IHDR", 4) == 0) {
        const std::uint32_t width = be32(head, 16), height = be32(head, 20);
        const PixelLayout layout = alpha_in_colour_type(head[25]) ? PixelLayout::rgba8 : PixelLayout::rgb8;
        check_decoded_size(width, height, layout);
        check_row_buffers(width, height, head[24], head[25], head[28] != 0, layout);
    }
}

namespace {

// What a PNG's chunks say beside its header, walked through without decoding anything: whether a
// tRNS chunk comes before the picture data, and where eXIf chunks lie, since an orientation that
// turns the picture must be known before its first row is fitted. `complete` when the walk reached
// the picture data and went on to the IEND chunk, every chunk's length within the file.
struct PngChunks {
    bool complete = false;
    bool transparency = false;     // a tRNS chunk before the picture data
    bool exif_after_data = false;  // an eXIf chunk after the first IDAT chunk
    bool profile = false;          // an iCCP chunk
    int orientation = 1;           // that of the eXIf chunk before the picture data, if any
};

PngChunks walk_chunks(const ByteSource& file) {
    // A file of more chunks than this is read whole: walking it would cost as much as reading it.
    constexpr int most_chunks = 65536;
    PngChunks chunks;
    bool in_data = false;
    std::uint64_t at = 8;
    for (int walked = 0; walked < most_chunks && at + 12 <= file.size; ++walked) {
        std::uint8_t head[8];
        if (file.read_at(at, head, 8) != 8) return chunks;
        const std::uint32_t length = be32(FileBytes(head), 0);
        if (length > file.size - at - 12) return chunks;
        const FileBytes type(head + 4, 4);
        if (std::memcmp(type.data(), "IDAT", 4) == 0) in_data = true;
        if (std::memcmp(type.data(), "tRNS", 4) == 0 && !in_data) chunks.transparency = true;
        if (std::memcmp(type.data(), "eXIf", 4) == 0 && in_data) chunks.exif_after_data = true;
        if (std::memcmp(type.data(), "iCCP", 4) == 0) chunks.profile = true;
        if (std::memcmp(type.data(), "eXIf", 4) == 0 && !in_data && length <= (1u << 20)) {
            std::vector<std::uint8_t> exif(length);
            if (file.read_at(at + 8, exif.data(), length) != static_cast<long long>(length)) return chunks;
            chunks.orientation = exif_facts(exif).orientation;
        }
        at += std::uint64_t(length) + 12;
        // A file that ends without its IEND chunk may be cut short, which only the whole picture's
        // reading shows as far as it came: it is not fitted as it is read.
        if (std::memcmp(type.data(), "IEND", 4) == 0) {
            chunks.complete = in_data;
            return chunks;
        }
        if (at == file.size) return chunks;
    }
    return chunks;
}

// What libspng holds while it hands out the rows of a picture that is not interlaced: two rows as
// stored, a row of the widest layout it converts through, and its inflate state and window.
std::uint64_t png_reader_bytes(std::uint32_t width, unsigned depth, unsigned colour_type) {
    const std::uint64_t stored_row = (std::uint64_t(width) * samples_per_pixel(colour_type) * depth + 7) / 8 + 1;
    return 2 * stored_row + std::uint64_t(width) * 8 + (64 << 10);
}

// The rows of a picture that is not interlaced, in order and in `layout`, into `target`'s fitting
// resampler.
void decode_rows_fitted(spng_ctx* ctx, const spng_ihdr& header, PixelLayout layout, RowTarget& target) {
    const int format = layout == PixelLayout::rgba8 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    check(spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE), "data");
    const std::size_t row_bytes = std::size_t(header.width) * bytes_per_pixel(layout);
    for (std::uint32_t y = 0; y < header.height; ++y) {
        const int status = spng_decode_row(ctx, target.row(y), row_bytes);
        if (status == SPNG_EOI && y + 1 < header.height) check(SPNG_EOF, "data");
        if (status != SPNG_EOI) check(status, "data");
        target.row_done(y);
    }
}

// The orientation the picture is known to have before its first row comes, for fitting it as its
// rows come: that of an eXIf chunk before the picture data, or 0 (not known yet) when its rows
// come in the seven passes of interlacing, or when an eXIf chunk may follow the picture data, read
// only at its end (one does, or the chunks could not all be walked).
int orientation_before_rows(spng_ctx* ctx, const spng_ihdr& header, FileBytes file) {
    if (header.interlace_method != 0) return 0;
    const PngChunks chunks = walk_chunks(ByteSource::of_memory(file));
    if (!chunks.complete || chunks.exif_after_data) return 0;
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) != 0 || exif.data == nullptr) return 1;
    return exif_facts({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length}).orientation;
}

// Every PNG comes out as 8-bit RGB, or 8-bit RGBA when it has an alpha channel or a tRNS chunk:
// grey, palette and 16-bit pictures included, so that all of them give thumbnails. `target` may
// fit it as its rows come; `out` receives the orientation, date and profile either way.
void decode_png_into(FileBytes file, RowTarget& target, Image& out) {
    check_png_head(file, file.size());
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) throw ImagingError("out of memory");
    check(spng_set_png_buffer(ctx.get(), file.data(), file.size()));
    spng_ihdr header{};
    check(spng_get_ihdr(ctx.get(), &header), "header");
    // Text, ICC profiles and EXIF data are held (zTXt, iTXt and iCCP chunks decompressed) beside
    // the picture; without a limit a chunk of zeros compressed 1000 to 1 asks for a thousand times
    // the file's size. libspng holds to its chunk size limit for what one chunk inflates to, and to
    // its cache limit for all that it keeps of them together.
    const bool alpha_expected = alpha_in_colour_type(header.color_type) || has_transparency_chunk(file);
    const PixelLayout expected_layout = alpha_expected ? PixelLayout::rgba8 : PixelLayout::rgb8;
    check_decoded_size(header.width, header.height, expected_layout);
    check_row_buffers(header.width, header.height, header.bit_depth, header.color_type, header.interlace_method != 0,
                      expected_layout);
    const std::size_t room =
        metadata_room(std::uint64_t(header.width) * header.height * bytes_per_pixel(expected_layout));
    check(spng_set_chunk_limits(ctx.get(), room, room), nullptr, room);

    // The first query past the header reads every chunk before the picture data.
    spng_trns transparency{};
    const int trns_status = spng_get_trns(ctx.get(), &transparency);
    if (trns_status != SPNG_ECHUNKAVAIL) check(trns_status, nullptr, room);
    const bool has_trns = trns_status == 0;
    const bool has_alpha = alpha_in_colour_type(header.color_type) || has_trns;
    const int format = has_alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    const PixelLayout layout = has_alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;

    check_decoded_size(header.width, header.height, layout);
    // Only when the walk above missed a tRNS chunk that libspng found: the room was counted short.
    if (layout == PixelLayout::rgba8 && expected_layout == PixelLayout::rgb8)
        throw ImagingError("the chunk list before the picture data is damaged");
    if (target.start(header.width, header.height, layout, orientation_before_rows(ctx.get(), header, file))) {
        decode_rows_fitted(ctx.get(), header, layout, target);
    } else {
        std::size_t size = 0;
        check(spng_decoded_image_size(ctx.get(), format, &size));
        if (size != out.byte_size()) throw ImagingError("unexpected decoded size");
        const int status = spng_decode_image(ctx.get(), out.samples.data(), size, format, SPNG_DECODE_TRNS);
        if (is_cut_short(status)) return decode_cut_short(file, header, room, out);
        check(status, "data");
    }
    check_picture_data_checksums(file);
    // The zlib stream's own Adler-32 is checked as libspng inflates it, except where it lies in an
    // IDAT chunk after the one that completes the picture, which libspng never inflates: checking
    // it would mean inflating the whole stream a second time, and the chunk's CRC still guards it.
    record_metadata(ctx.get(), out);
}

}  // namespace

void decode_png(FileBytes file, Image& out) { read_whole(decode_png_into, file, out); }

bool decode_png_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch) {
    return read_fitted(decode_png_into, file, bound, scratch);
}

// An iCCP chunk's profile inflates to no size the structure tells: that is left to the estimate.
std::optional<FittedHold> png_fitted_bytes(const ByteSource& file, FileBytes head, std::uint32_t bound) {
    if (head.size() < 29 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const Size own{be32(head, 16), be32(head, 20)};
    const unsigned depth = head[24], colour_type = head[25];
    const bool interlaced = head[28] != 0;
    if (interlaced) return std::nullopt;
    const PngChunks chunks = walk_chunks(file);
    Size fitted{};
    if (!chunks.complete || chunks.exif_after_data || !fits_while_read(own, chunks.orientation, bound, fitted))
        return std::nullopt;
    const PixelLayout layout = alpha_in_colour_type(colour_type) || chunks.transparency ? PixelLayout::rgba8
                                                                                        : PixelLayout::rgb8;
    FittedHold hold{fitted_while_read_bytes(own, layout, bound, png_reader_bytes(own.width, depth, colour_type)), {}};
    if (!chunks.profile) hold.profile_bytes = 0;
    return hold;
}

}  // namespace mosaiko
