#include <algorithm>
// Index of this file, in order (it runs past 300 lines):
// - exif_facts_from_markers: the facts of the first APP1 segment that holds EXIF (others hold XMP)
// - cmyk_row_to_rgb: adobe writes CMYK JPEGs inverted
// - read_rows
// - on_message: libjpeg warns when the file ends early, then pads what is missing with blocks of mid grey
// - check_coefficient_buffer
// - read_header: reads the header and keeps the markers that follow it
// - fuses: whether a picture of its `own` size and EXIF `orientation` is fitted while it is decoded
// - plan_decoding: picks the colour space the rows come out in
// - check_scan_memory: a file of several scans holds its DCT coefficients whole beside what the rows go to
// - prepare_destination: makes room for the rows
// - start_rows: starts the decompression
// - read_all_rows: reads every row into the resampler's ring or into the picture
// - decode: returns an empty string on success, else the reason
// - last_marker_at: where the last marker segment of `file` begins (0 when none does after the start of image)
// - decode_to: decodes `file` into `to`
// - is_frame_marker: a start-of-frame marker (SOF0 … SOF15 but DHT, JPG and DAC, which share the range)
// - has_no_length: the markers that stand alone, without a segment length
// - check_jpeg_head: the start-of-frame segment that gives the size follows the APPn segments (EXIF
// - decode_jpeg
// - decode_jpeg_fitted

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "imaging/colour_profile.h"
#include "imaging/resampling/fit.h"
#include "imaging/formats/byte_order.h"
#include "imaging/formats/byte_source.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/jpeg_fused.h"
#include "imaging/exif.h"
#include "imaging/jpeg_errors.h"
#include "imaging/resampling/resample_stream.h"

namespace mosaiko {

namespace {

// The facts of the first APP1 segment that holds EXIF (others hold XMP).
ExifFacts exif_facts_from_markers(jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return exif_facts({marker->data, marker->data_length});
    }
    return {};
}

// Adobe writes CMYK JPEGs inverted; this is what every viewer assumes.
void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned k = cmyk[4 * x + 3];
        for (int ch = 0; ch < 3; ++ch) rgb[3 * x + ch] = static_cast<std::uint8_t>((cmyk[4 * x + ch] * k + 127) / 255);
    }
}

// Reads every row from the top into row_at(y), a batch at a time (CMYK one row at a time,
// through `cmyk_row`, turned to RGB through the embedded profile when `profile` is usable, else
// plainly), and calls rows_read(rows read so far) after each batch.
template <typename RowAt, typename RowsRead>
void read_rows(jpeg_decompress_struct& cinfo, std::uint8_t* cmyk_row, const CmykToSrgb* profile, JDIMENSION batch,
               RowAt row_at, RowsRead rows_read) {
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        if (cmyk_row != nullptr) {
            JSAMPROW row = cmyk_row;
            jpeg_read_scanlines(&cinfo, &row, 1);
            if (profile != nullptr)
                profile->convert(row, row_at(y), cinfo.output_width);
            else
                cmyk_row_to_rgb(row, row_at(y), cinfo.output_width);
        } else {
            JSAMPROW rows[16];
            const JDIMENSION wanted = std::min<JDIMENSION>({16, batch, cinfo.output_height - y});
            for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = row_at(y + i);
            jpeg_read_scanlines(&cinfo, rows, wanted);
        }
        rows_read(cinfo.output_scanline);
    }
}

// Where the picture goes: when `resampler` is set and the picture qualifies, straight to its
// fitted size in `resized` (and `fused` becomes true); otherwise whole into `out`.
struct Destination {
    Image& out;
    std::uint32_t bound = 0;
    RowStreamResampler* resampler = nullptr;
    Image* resized = nullptr;
    bool fused = false;
    Size own{};  // the picture's size as stored, once decoded
    // The embedded ICC profile, from libjpeg's malloc: the caller copies it to `out` and frees it.
    JOCTET* icc = nullptr;
    unsigned int icc_length = 0;
    // A CMYK picture's profile, made here but held by the caller (libjpeg's errors jump past
    // this function's frame); usable when the rows are converted through it.
    std::optional<CmykToSrgb>* cmyk_profile = nullptr;
    bool cmyk_rows = false;    // the picture's samples were CMYK
    bool header_read = false;  // jpeg_read_header has returned: the first scan's data comes next
};

// libjpeg warns when the file ends early, then pads what is missing with blocks of mid grey, as
// browsers show a cut-short JPEG: the picture is kept and says it is cut short, unless not one
// row of it came through (the file ends in its header, or in the first scan's first row of
// blocks), which leaves nothing of it to show.
void on_message(j_common_ptr common, int level) {
    if (level != -1 || common->err->msg_code != JWRN_JPEG_EOF) return;
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto& to = *static_cast<Destination*>(cinfo->client_data);
    if (to.out.cut_short) return;  // said once, at the end of the file
    if (!to.header_read || (cinfo->input_scan_number <= 1 && cinfo->input_iMCU_row == 0))
        fail_jpeg_because(common, "the file is cut short before the first row of the picture");
    to.out.cut_short = true;
}

// One component of a frame: its sampling factors.
struct Sampling {
    unsigned h = 1, v = 1;
};

// A file of several scans (progressive, or with its components in separate scans) is held whole
// as DCT coefficients until its last scan is read, before any row comes out: 64 two-byte
// coefficients a block, for every 8 × 8 block of each component at its own resolution, rounded up
// to whole MCUs (as libjpeg sizes that buffer). Together with the picture it must fit the limit.
std::uint64_t coefficient_bytes(std::uint64_t width, std::uint64_t height, const Sampling* components, int count) {
    unsigned max_h = 1, max_v = 1;
    for (int c = 0; c < count; ++c) {
        max_h = std::max(max_h, components[c].h);
        max_v = std::max(max_v, components[c].v);
    }
    const auto round_up = [](std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; };
    std::uint64_t bytes = 0;
    for (int c = 0; c < count; ++c) {
        const std::uint64_t h = std::max(components[c].h, 1u), v = std::max(components[c].v, 1u);
        const std::uint64_t blocks_across = round_up((width * h + 8 * max_h - 1) / (8 * max_h), h);
        const std::uint64_t blocks_down = round_up((height * v + 8 * max_v - 1) / (8 * max_v), v);
        bytes += blocks_across * blocks_down * sizeof(JBLOCK);
    }
    return bytes;
}

void check_coefficient_buffer(std::uint64_t width, std::uint64_t height, const Sampling* components, int count,
                              std::uint64_t picture_bytes) {
    const std::uint64_t bytes = coefficient_bytes(width, height, components, count);
    if (bytes + picture_bytes > max_decoded_bytes)
        throw ImagingError("decoding the picture (" + std::to_string(width) + "×" + std::to_string(height) +
                           ", in several scans) needs its DCT coefficients (" + std::to_string(bytes >> 20) +
                           " MiB) beside the picture (" + std::to_string(picture_bytes >> 20) +
                           " MiB), which would take more than 512 MiB");
}

// The decoding runs as a pipeline of stages, each called from `decode` below. libjpeg's errors
// jump from inside any of them back to its setjmp, so none holds anything with a destructor.

// Reads the header and keeps the markers that follow it: EXIF (APP1) and the ICC profile (APP2).
void read_header(FileBytes file, Destination& to, jpeg_decompress_struct& cinfo) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    to.header_read = true;
    // libjpeg reassembles the profile from its numbered APP2 chunks; a damaged one is none.
    if (!jpeg_read_icc_profile(&cinfo, &to.icc, &to.icc_length)) to.icc = nullptr;
}

// What the header decides: how the rows come out and where they go.
struct Plan {
    bool cmyk = false;    // the rows are read as CMYK and turned to RGB here
    int orientation = 1;  // the EXIF orientation, for turning the whole picture afterwards
    Size own;             // the picture's size as stored
    Size fitted;          // its size fitted into the bound (its own without a resampler)
    bool fuse = false;    // resampled to `fitted` as the rows come
};

// Whether a picture of its `own` size and EXIF `orientation` is fitted while it is decoded.
bool fuses(Size own, Size fitted, int orientation) {
    constexpr std::uint64_t largest_fused_pixels = 32'000'000;
    return orientation == 1 && fitted != own && std::uint64_t(own.width) * own.height <= largest_fused_pixels;
}

// Picks the colour space the rows come out in, checks the picture's size against the limit before
// libjpeg allocates anything large, records the EXIF date and decides whether to fuse.
Plan plan_decoding(jpeg_decompress_struct& cinfo, Destination& to) {
    Plan plan;
    // Every picture comes out as 8-bit RGB: libjpeg-turbo repeats a grey picture's one sample
    // in all three channels as it decodes, and a CMYK one is turned to RGB as it is read.
    plan.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = plan.cmyk ? JCS_CMYK : JCS_RGB;
    check_decoded_size(cinfo.image_width, cinfo.image_height, PixelLayout::rgb8);
    const ExifFacts facts = exif_facts_from_markers(cinfo);
    plan.orientation = facts.orientation;
    to.out.taken_ms = facts.taken_ms;
    to.out.taken_offset_minutes = facts.taken_offset_minutes;

    // A picture that must be turned is fitted after turning, and one already at its fitted size
    // is not resampled at all: both take the whole picture. So does a very large one: resampled
    // whole, its rows are shared with idle workers, so that it cannot hold up the end of a job
    // on one core.
    plan.own = Size{cinfo.image_width, cinfo.image_height};
    plan.fitted = to.resampler != nullptr ? fit_into_square(plan.own.width, plan.own.height, to.bound) : plan.own;
    plan.fuse = to.resampler != nullptr && fuses(plan.own, plan.fitted, plan.orientation);
    return plan;
}

// A file of several scans holds its DCT coefficients whole beside what the rows go to.
void check_scan_memory(jpeg_decompress_struct& cinfo, const Plan& plan) {
    if (!jpeg_has_multiple_scans(&cinfo)) return;
    Sampling components[MAX_COMPONENTS];
    const int count = std::min(cinfo.num_components, MAX_COMPONENTS);
    for (int c = 0; c < count; ++c)
        components[c] = {unsigned(cinfo.comp_info[c].h_samp_factor), unsigned(cinfo.comp_info[c].v_samp_factor)};
    // Fused, only a ring of rows is held beside the coefficients.
    const std::uint64_t picture_bytes =
        plan.fuse ? 0 : std::uint64_t(cinfo.image_width) * cinfo.image_height * bytes_per_pixel(PixelLayout::rgb8);
    check_coefficient_buffer(cinfo.image_width, cinfo.image_height, components, count, picture_bytes);
}

// Makes room for the rows: the resampler's ring, or the whole picture.
void prepare_destination(Destination& to, const Plan& plan) {
    if (plan.fuse) {
        to.resampler->start(plan.own.width, plan.own.height, plan.fitted.width, plan.fitted.height, *to.resized);
    } else {
        to.out.allocate(plan.own.width, plan.own.height, PixelLayout::rgb8);
        to.out.orientation = plan.orientation;
    }
}

// Starts the decompression; a CMYK picture gets a row of its own samples from libjpeg's pool (in
// `cmyk_row_storage`, freed with libjpeg's memory) and, when its embedded profile is usable, that
// profile to convert through, which the result points at.
const CmykToSrgb* start_rows(jpeg_decompress_struct& cinfo, Destination& to, const Plan& plan,
                             std::uint8_t* cmyk_row_storage[1]) {
    jpeg_start_decompress(&cinfo);
    to.cmyk_rows = plan.cmyk;
    if (!plan.cmyk) return nullptr;
    *cmyk_row_storage = static_cast<std::uint8_t*>(
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4, 1)[0]);
    if (to.icc == nullptr) return nullptr;
    to.cmyk_profile->emplace(std::span<const std::uint8_t>(to.icc, to.icc_length));
    return (*to.cmyk_profile)->usable() ? &**to.cmyk_profile : nullptr;
}

// Reads every row into the resampler's ring or into the picture.
void read_all_rows(jpeg_decompress_struct& cinfo, Destination& to, const Plan& plan, std::uint8_t* cmyk_row,
                   const CmykToSrgb* profile) {
    if (plan.fuse) {
        RowStreamResampler& resampler = *to.resampler;
        read_rows(
            cinfo, cmyk_row, profile, resampler.rows_ahead(), [&](JDIMENSION y) { return resampler.source_row(y); },
            [&](JDIMENSION rows) { resampler.rows_written(rows); });
    } else {
        Image& out = to.out;
        read_rows(
            cinfo, cmyk_row, profile, 16, [&](JDIMENSION y) { return out.row(y); }, [](JDIMENSION) {});
    }
}

// Returns an empty string on success, else the reason. Nothing with a destructor may live here:
// libjpeg's errors jump back to the setjmp below.
std::string decode(FileBytes file, Destination& to, jpeg_decompress_struct& cinfo, JpegErrors& errors,
                   std::uint8_t* cmyk_row_storage[1]) {
    if (setjmp(errors.jump)) return errors.message;
    read_header(file, to, cinfo);
    const Plan plan = plan_decoding(cinfo, to);
    check_scan_memory(cinfo, plan);
    prepare_destination(to, plan);
    const CmykToSrgb* profile = start_rows(cinfo, to, plan, cmyk_row_storage);
    read_all_rows(cinfo, to, plan, plan.cmyk ? *cmyk_row_storage : nullptr, profile);
    jpeg_finish_decompress(&cinfo);
    to.fused = plan.fuse;
    to.own = plan.own;
    return {};
}

// Where the last marker segment of `file` begins (0 when none does after the start of image):
// entropy-coded data holds no 0xFF byte but before 0x00, a restart marker or another 0xFF.
std::size_t last_marker_at(FileBytes file) {
    for (std::size_t at = file.size() - 1; at > 2; --at) {
        const unsigned next = file[at];
        if (file[at - 1] == 0xFF && next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return at - 1;
    }
    return 0;
}

// Decodes `file` into `to`. A file cut inside the tables or header of a later scan leaves libjpeg a
// segment it cannot read: it is decoded once more only up to that segment, where it ends between
// two, showing the scans that came.
bool decode_to(FileBytes file, Destination& to, bool may_retry = true) {
    check_jpeg_head(file, file.size());
    to.header_read = false;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_errors(errors);
    errors.base.emit_message = on_message;
    cinfo.client_data = &to;
    to.out.cut_short = false;
    std::uint8_t* cmyk_row = nullptr;
    std::optional<CmykToSrgb> cmyk_profile;
    to.cmyk_profile = &cmyk_profile;
    std::string failure;
    // A CMYK picture's profile never goes with it: its rows were converted through it, or it is
    // not a CMYK profile and describes other samples than these.
    const auto take_profile = [&] {
        if (to.icc != nullptr && failure.empty() && !to.cmyk_rows)
            to.out.icc_profile.assign(to.icc, to.icc + to.icc_length);
        std::free(to.icc);
        to.icc = nullptr;
    };
    try {
        failure = decode(file, to, cinfo, errors, &cmyk_row);
        take_profile();
    } catch (...) {
        std::free(to.icc);
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    jpeg_destroy_decompress(&cinfo);
    if (!failure.empty() && to.out.cut_short && may_retry)
        if (const std::size_t segment = last_marker_at(file); segment > 2)
            return decode_to(file.first(segment), to, false);
    if (!failure.empty()) throw ImagingError(failure);
    return to.fused;
}

}  // namespace

namespace {

// A start-of-frame marker (SOF0 … SOF15 but DHT, JPG and DAC, which share the range).
bool is_frame_marker(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
// The markers that stand alone, without a segment length: RST0 … RST7, SOI and TEM.
bool has_no_length(unsigned marker) { return (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01; }

}  // namespace

// The start-of-frame segment that gives the size follows the APPn segments (EXIF, ICC profile)
// that fit in the head; where they do not, the size is left to the decoder.
void check_jpeg_head(FileBytes head, std::uint64_t) {
    if (head.size() < 2 || head[0] != 0xFF || head[1] != 0xD8)
        throw ImagingError("not a JPEG file (it does not begin with the start-of-image marker FF D8)");
    std::size_t at = 2;
    while (at + 4 <= head.size() && head[at] == 0xFF) {
        const unsigned marker = head[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (is_frame_marker(marker)) {
            if (at + 10 > head.size()) return;
            const unsigned components = head[at + 9];
            const std::uint32_t width = be16(head, at + 7), height = be16(head, at + 5);
            const PixelLayout layout = PixelLayout::rgb8;  // grey pictures are decoded as RGB too
            check_decoded_size(width, height, layout);
            // A progressive frame (SOF2, SOF6, SOF10, SOF14) is decoded through its coefficients.
            const bool progressive = (marker & 3) == 2;
            if (progressive && components >= 1 && components <= MAX_COMPONENTS &&
                at + 10 + 3 * components <= head.size()) {
                Sampling sampling[MAX_COMPONENTS];
                for (unsigned c = 0; c < components; ++c)
                    sampling[c] = {unsigned(head[at + 11 + 3 * c] >> 4), unsigned(head[at + 11 + 3 * c] & 15)};
                check_coefficient_buffer(width, height, sampling, int(components),
                                         std::uint64_t(width) * height * bytes_per_pixel(layout));
            }
            return;
        }
        if (marker == 0xDA) return;  // scan data before any frame: the decoder's to refuse
        if (has_no_length(marker)) {
            at += 2;
            continue;
        }
        at += 2 + be16(head, at + 2);
    }
}

void decode_jpeg(FileBytes file, Image& out) {
    Destination to{out};
    decode_to(file, to);
}

std::vector<std::uint8_t> jpeg_frame_head(const ByteSource& source, std::vector<std::uint8_t>& exif,
                                          std::uint64_t& profile_bytes) {
    std::uint64_t at = 2;
    for (int segments = 0; segments < 65536 && at + 4 <= source.size; ++segments) {
        std::uint8_t marker[4];
        if (source.read_at(at, marker, 4) != 4 || marker[0] != 0xFF) return {};
        if (marker[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (has_no_length(marker[1])) {
            at += 2;
            continue;
        }
        if (marker[1] == 0xDA) return {};
        const std::size_t length = std::size_t(marker[2]) << 8 | marker[3];
        if (marker[1] == 0xE2 && length > 2) profile_bytes += length - 2;
        if (marker[1] == 0xE1 && exif.empty() && length > 8) {
            exif.resize(length - 2);
            if (source.read_at(at + 4, exif.data(), exif.size()) != static_cast<long long>(exif.size()) ||
                std::memcmp(exif.data(), "Exif\0\0", 6) != 0)
                exif.clear();
        }
        if (is_frame_marker(marker[1])) {
            std::vector<std::uint8_t> head(2 + 2 + length);
            head[0] = 0xFF;
            head[1] = 0xD8;
            const long long read = source.read_at(at, head.data() + 2, 2 + length);
            if (read < 0) return {};
            head.resize(2 + static_cast<std::size_t>(read));
            return head;
        }
        at += 2 + length;
    }
    return {};
}

std::optional<std::uint64_t> jpeg_fused_bytes(FileBytes frame_head, FileBytes exif, std::uint32_t bound) {
    if (!RowStreamResampler::available() || frame_head.size() < 4 + 10) return std::nullopt;
    const std::size_t at = 2;  // the frame header, after the start of image
    const unsigned marker = frame_head[at + 1];
    const std::uint32_t width = be16(frame_head, at + 7), height = be16(frame_head, at + 5);
    const Size own{width, height};
    const int orientation = exif.size() > 6 ? exif_facts(exif).orientation : 1;
    if (width == 0 || height == 0 || !fuses(own, fit_into_square(width, height, bound), orientation))
        return std::nullopt;
    const Size fitted = fit_into_square(width, height, bound);
    std::uint64_t bytes = RowStreamResampler::bytes_for(width, height, fitted.width, fitted.height);
    // A progressive frame is held as coefficients until its last scan; libjpeg's own rows beside.
    const unsigned components = frame_head[at + 9];
    if ((marker & 3) == 2 && components >= 1 && components <= MAX_COMPONENTS &&
        at + 10 + 3 * components <= frame_head.size()) {
        Sampling sampling[MAX_COMPONENTS];
        for (unsigned c = 0; c < components; ++c)
            sampling[c] = {unsigned(frame_head[at + 11 + 3 * c] >> 4), unsigned(frame_head[at + 11 + 3 * c] & 15)};
        bytes += coefficient_bytes(width, height, sampling, int(components));
    }
    return bytes + 2 * 16 * std::uint64_t(width) * 4;
}

bool decode_jpeg_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch) {
    if (!RowStreamResampler::available()) {
        decode_jpeg(file, scratch.decoded);
        return false;
    }
    Destination to{scratch.decoded, bound, &scratch.stream, &scratch.resized};
    if (!decode_to(file, to)) return false;
    scratch.picture_width = to.own.width;
    scratch.picture_height = to.own.height;
    return true;
}

}  // namespace mosaiko
