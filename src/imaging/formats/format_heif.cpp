// HEIF pictures (HEIC from phones and cameras, AVIF) through libheif: the primary image, turned
// and mirrored as the container says, in 8-bit RGB or RGBA.
// Index of this file, in order (it runs past 300 lines):
// - is_heif_brand
// - check
// - initialise_libheif: libheif wants heif_init before anything else (it sets up its codecs)
// - unpremultiply: colour stored premultiplied by alpha is divided by it again
// - check_heif_head: the file begins with its ftyp box, whose major or compatible brands name HEIF or AVIF
// - tone_curve: the tone curve an nclx box names, where it is one the thumbnail can be shown in
// - open_primary
// - check_primary_size: refuses a picture without pixels, or one that would take more than the limit allows
// - decode_primary
// - copy_pixels: copies libheif's interleaved 8-bit plane into `out`, with straight alpha
// - take_colour_profile: an ICC profile in the container's colr box goes with the picture (an iPhone's Display P3)
// - exif_facts_of: the facts of the picture's first EXIF block
// - check_heif_declared
// - decode_heif: the primary picture, upright as libheif turns it, and the date of its EXIF block

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/codec_plugins.h"
#include "imaging/colour_profile.h"
#include "imaging/exif.h"
#include "imaging/formats/byte_order.h"
#include "imaging/formats/byte_source.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/heif_items.h"

namespace mosaiko {

namespace {

// The brands of a still picture or a sequence in a HEIF container, whatever its codec: HEVC
// (heic, heix, …), AV1 (avif, avis) and the codec-neutral ones.
constexpr const char* heif_brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                       "hevs", "mif1", "mif2", "msf1", "avif", "avis"};

bool is_heif_brand(FileBytes head, std::size_t at) {
    for (const char* brand : heif_brands)
        if (std::memcmp(head.data() + at, brand, 4) == 0) return true;
    return false;
}

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

void check(const heif_error& error, const char* operation) {
    if (error.code == heif_error_Ok) return;
    std::string reason = error.message != nullptr ? error.message : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (reason.empty()) reason = "error " + std::to_string(int(error.code)) + "." + std::to_string(int(error.subcode));
    throw ImagingError(std::string(operation) + ": " + reason);
}

// libheif wants heif_init before anything else (it sets up its codecs); once is enough. heif_init
// also loads every library in the folders LIBHEIF_PLUGIN_PATH names, which the programs clear at
// start (codec_plugins.h): one that has not is refused libheif rather than run that code.
void initialise_libheif() {
    static const bool initialised = [] {
        if (std::getenv(heif_plugin_path_variable) != nullptr)
            throw ImagingError(std::string("cannot start libheif: ") + heif_plugin_path_variable +
                               " is set, and libheif would load every library in the folders it names");
        check(heif_init(nullptr), "cannot start libheif");
        return true;
    }();
    (void)initialised;
}

// Colour stored premultiplied by alpha is divided by it again, so that the picture holds straight
// alpha; a fully transparent pixel keeps its (black) colour.
void unpremultiply(Image& out) {
    std::uint8_t* pixel = out.samples.data();
    for (std::size_t i = 0, count = std::size_t(out.width) * out.height; i < count; ++i, pixel += 4) {
        const unsigned alpha = pixel[3];
        if (alpha == 0 || alpha == 255) continue;
        for (int ch = 0; ch < 3; ++ch) pixel[ch] = std::uint8_t(std::min(255u, (pixel[ch] * 255u + alpha / 2) / alpha));
    }
}

}  // namespace

// The file begins with its ftyp box, whose major or compatible brands name HEIF or AVIF. The size
// is in the meta box, which may lie anywhere in the file: the decoder checks it before decoding.
void check_heif_head(FileBytes head, std::uint64_t) {
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0)
        throw ImagingError("not a HEIF or AVIF file (it does not begin with an ftyp box)");
    const std::size_t box_size = be32(head, 0);
    const std::size_t end = std::min<std::size_t>(box_size < 16 ? 16 : box_size, head.size());
    bool heif = is_heif_brand(head, 8);
    for (std::size_t at = 16; !heif && at + 4 <= end; at += 4) heif = is_heif_brand(head, at);
    if (!heif) {
        const std::string major(reinterpret_cast<const char*>(head.data() + 8), 4);
        throw ImagingError("not a HEIF or AVIF file (its ftyp box, of brand \"" + major +
                           "\", names no HEIF or AVIF brand)");
    }
}

// libheif turns and mirrors the picture by the container's irot and imir boxes and crops it by
// clap; an EXIF orientation in the file is not applied on top. 10- and 12-bit pictures come out
// with 8 bits a sample.
namespace {

// The tone curve an nclx box names, where it is one the thumbnail can be shown in. The curves
// of the BT.709 family are read as the sRGB curve: viewers disagree on them, and the sRGB curve
// keeps the thumbnails of the many files that name BT.709 as they were. Curves of high dynamic
// range (PQ, HLG) and the rare logarithmic ones are not mapped: such pictures stay as decoded.
std::optional<ToneCurve> tone_curve(heif_transfer_characteristics transfer) {
    switch (transfer) {
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
    case heif_transfer_characteristic_unspecified: return ToneCurve::srgb;
    case heif_transfer_characteristic_linear: return ToneCurve::linear;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: return ToneCurve::gamma_2_2;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: return ToneCurve::gamma_2_8;
    default: return std::nullopt;
    }
}

// An ICC profile made from the handle's nclx box; empty when it has none, when its primaries are
// BT.709's (those of sRGB) or unspecified, or when its curve is not one tone_curve knows.
std::vector<std::uint8_t> nclx_profile(const heif_image_handle* handle) {
    heif_color_profile_nclx* read = nullptr;
    const heif_error status = heif_image_handle_get_nclx_color_profile(handle, &read);
    // libheif may have allocated the profile before it found a number it does not know (a
    // damaged box): freed on every path.
    const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        read, heif_nclx_color_profile_free);
    if (status.code != heif_error_Ok || nclx == nullptr) return {};
    if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        nclx->color_primaries == heif_color_primaries_unspecified)
        return {};
    const std::optional<ToneCurve> curve = tone_curve(nclx->transfer_characteristics);
    if (!curve) return {};
    const Chromaticities space{nclx->color_primary_white_x, nclx->color_primary_white_y, nclx->color_primary_red_x,
                               nclx->color_primary_red_y,   nclx->color_primary_green_x, nclx->color_primary_green_y,
                               nclx->color_primary_blue_x,  nclx->color_primary_blue_y};
    return make_rgb_profile(space, *curve);
}

// The decoding runs as a pipeline of stages: open the file and find its primary picture, check
// its size, decode it, copy its pixels, then take its colour profile and its date.

// The file opened by libheif: its context, which must outlive the handle of the primary picture
// (members are released in the reverse order).
struct OpenedHeif {
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<heif_image_handle, HandleRelease> primary;
};

OpenedHeif open_primary(FileBytes file) {
    initialise_libheif();
    OpenedHeif heif;
    heif.context.reset(heif_context_alloc());
    if (!heif.context) throw ImagingError("cannot start libheif: out of memory");
    // The job decodes several pictures at once already: the tiles of one are decoded in turn.
    heif_context_set_max_decoding_threads(heif.context.get(), 0);
    heif_image_handle* primary = nullptr;
    try {
        check(heif_context_read_from_memory_without_copy(heif.context.get(), file.data(), file.size(), nullptr),
              "cannot read the file");
        check(heif_context_get_primary_image_handle(heif.context.get(), &primary), "cannot find the primary picture");
    } catch (const ImagingError&) {
        // libheif takes a primary picture of a kind it does not know for a missing one.
        if (const std::optional<std::string> type = heif_primary_item_type(file))
            if (const std::optional<std::string> kind = unreadable_heif_kind(*type))
                throw ImagingError("a HEIF file of a kind Mosaiko cannot read (" + *kind + ")");
        throw;
    }
    heif.primary.reset(primary);
    return heif;
}

// The primary picture's size after turning, as its handle gives it, and the layout it comes in.
struct PrimarySize {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::rgb8;
};

// Refuses a picture without pixels, or one that would take more than the limit allows, with what
// libheif holds beside it while it decodes.
PrimarySize check_primary_size(const heif_image_handle* handle) {
    // The size after turning; check_decoded_size refuses negative or zero sizes as "no pixels".
    PrimarySize size{heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
    if (size.width <= 0 || size.height <= 0)
        throw ImagingError("the picture has no pixels (" + std::to_string(size.width) + "×" +
                           std::to_string(size.height) + ")");
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    size.layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    as_format_reason([&] {
        check_decoded_size(std::uint64_t(size.width), std::uint64_t(size.height), size.layout);
        // libheif holds the codec's planes and its own copy of them (or the copy turned), then
        // its own planes beside the RGB picture it converts them to, then that picture beside
        // ours: planes of up to four full-size channels (no chroma subsampling assumed), two
        // bytes a sample above 8 bits.
        const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
        const std::uint64_t planes = (alpha ? 4 : 3) * (bits > 8 ? 2 : 1);
        const std::uint64_t picture = bytes_per_pixel(size.layout);
        check_working_size(std::uint64_t(size.width), std::uint64_t(size.height),
                           std::max({2 * planes, planes + picture, 2 * picture}),
                           "libheif's planes beside the RGB picture");
    });
    return size;
}

std::unique_ptr<heif_image, ImageRelease> decode_primary(const OpenedHeif& heif, const PrimarySize& size) {
    // A grid picture (a phone's tiles, or heif-enc's one cropped tile) is put together at the size
    // its grid box gives, which libheif does not compare with the size checked above: a damaged
    // file asked for a 12136 × 25714 canvas behind a 16 × 12 picture. libheif refuses a grid, or a
    // coded picture or tile, with a side at or above its limit: a little more than the picture's
    // longer side, for coded pictures padded to whole blocks, and at least 4096, for tiles larger
    // than a small picture (heif-enc codes a 40 × 30 picture as a 64 × 64 tile).
    heif_context_set_maximum_image_size_limit(heif.context.get(),
                                              std::max(std::max(size.width, size.height) + 256, 4096));
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) throw ImagingError("cannot start libheif: out of memory");
    options->convert_hdr_to_8bit = 1;
    const bool alpha = size.layout == PixelLayout::rgba8;
    heif_image* decoded = nullptr;
    check(heif_decode_image(heif.primary.get(), &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
          "cannot read the pixels");
    return std::unique_ptr<heif_image, ImageRelease>(decoded);
}

// Copies libheif's interleaved 8-bit plane into `out`, with straight alpha.
void copy_pixels(heif_image* decoded, PixelLayout layout, Image& out) {
    const int bits = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int decoded_width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int decoded_height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (plane == nullptr || bits != 8 || decoded_width <= 0 || decoded_height <= 0)
        throw ImagingError("libheif gave no 8-bit RGB picture (" + std::to_string(bits) + " bits a sample)");
    as_format_reason([&] { out.allocate(std::uint32_t(decoded_width), std::uint32_t(decoded_height), layout); });
    if (std::size_t(stride) < out.row_bytes()) throw ImagingError("libheif gave rows shorter than the picture");
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.row(y), plane + std::size_t(y) * std::size_t(stride), out.row_bytes());
    if (layout == PixelLayout::rgba8 && heif_image_is_premultiplied_alpha(decoded)) unpremultiply(out);
}

// An ICC profile in the container's colr box goes with the picture (an iPhone's Display P3); a
// colour space given by numbers (nclx, as AVIF files mostly have it) becomes a profile of its
// primaries and curve. A profile that cannot be read is none.
void take_colour_profile(const heif_image_handle* handle, Image& out) {
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        out.icc_profile.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (out.icc_profile.empty() ||
            heif_image_handle_get_raw_color_profile(handle, out.icc_profile.data()).code != heif_error_Ok)
            out.icc_profile.clear();
    } else {
        out.icc_profile = nclx_profile(handle);
    }
}

// The most an EXIF block is read into memory for its date: cameras write tens of kilobytes, but
// libheif may piece a block together from many extents of the file.
constexpr std::size_t largest_exif_block = std::size_t(16) << 20;

// The facts of the picture's first EXIF block, which begins with the distance from its fifth byte
// to the TIFF header. A block that cannot be read has no date: the picture is still shown.
ExifFacts exif_facts_of(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return {};
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > largest_exif_block) return {};
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
    const std::uint32_t to_header = be32(block, 0);
    if (to_header > size - 4) return {};
    return exif_facts(FileBytes(block).subspan(4 + to_header));
}

}  // namespace

namespace {

// libheif's reader over a ByteSource, at a position of its own.
struct SourceReader {
    const ByteSource& source;
    std::uint64_t position = 0;

    static std::int64_t get_position(void* self) { return std::int64_t(static_cast<SourceReader*>(self)->position); }
    static int read(void* data, std::size_t size, void* self) {
        SourceReader& reader = *static_cast<SourceReader*>(self);
        if (reader.source.read_at(reader.position, data, size) != static_cast<long long>(size)) return 1;
        reader.position += size;
        return 0;
    }
    static int seek(std::int64_t position, void* self) {
        SourceReader& reader = *static_cast<SourceReader*>(self);
        if (position < 0 || std::uint64_t(position) > reader.source.size) return 1;
        reader.position = std::uint64_t(position);
        return 0;
    }
    static heif_reader_grow_status wait_for_file_size(std::int64_t size, void* self) {
        return size >= 0 && std::uint64_t(size) <= static_cast<SourceReader*>(self)->source.size
                   ? heif_reader_grow_status_size_reached
                   : heif_reader_grow_status_size_beyond_eof;
    }
};

}  // namespace

void check_heif_declared(const ByteSource& file) {
    std::uint8_t head[head_bytes];
    const long long head_size = file.read_at(0, head, std::min<std::uint64_t>(file.size, head_bytes));
    if (head_size < 0) throw ImagingError("cannot read the file");
    check_heif_head(FileBytes(head, std::size_t(head_size)), file.size);
    initialise_libheif();
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) throw ImagingError("cannot start libheif: out of memory");
    static const heif_reader reader_functions{1, SourceReader::get_position, SourceReader::read, SourceReader::seek,
                                              SourceReader::wait_for_file_size};
    SourceReader reader{file};
    check(heif_context_read_from_reader(context.get(), &reader_functions, &reader, nullptr), "cannot read the file");
    heif_image_handle* primary = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &primary), "cannot find the primary picture");
    const std::unique_ptr<heif_image_handle, HandleRelease> held(primary);
    check_primary_size(primary);
}

// The primary picture, upright as libheif turns it, and the date of its EXIF block.
void decode_heif(FileBytes file, Image& out) {
    check_heif_head(file.first(std::min(file.size(), head_bytes)), file.size());
    const OpenedHeif heif = open_primary(file);
    const PrimarySize size = check_primary_size(heif.primary.get());
    // libheif's planes and conversions are the peak (check_primary_size); the samples a worker
    // kept from its last picture would lie beside them, counted by nothing. Ours are allocated
    // afresh once libheif has freed all but its RGB picture.
    out.samples.release();
    const std::unique_ptr<heif_image, ImageRelease> decoded = decode_primary(heif, size);
    copy_pixels(decoded.get(), size.layout, out);
    take_colour_profile(heif.primary.get(), out);
    const ExifFacts facts = exif_facts_of(heif.primary.get());
    out.taken_ms = facts.taken_ms;
    out.taken_offset_minutes = facts.taken_offset_minutes;
}

}  // namespace mosaiko
