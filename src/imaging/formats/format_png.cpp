#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"
#include "imaging/orientation.h"

namespace mosaiko {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// What the ancillary chunks may take beyond the file's own size.
constexpr std::size_t ancillary_cache_limit = std::size_t(64) << 20;

// `part`: the part of the file libspng was reading, when it is worth naming (ImagingError::part).
void check(int status, const char* part = nullptr) {
    if (status == SPNG_ECHUNK_LIMITS)
        throw ImagingError(std::string("the text, ICC profile and EXIF chunks would take more than the file's size and ") +
                               std::to_string(ancillary_cache_limit >> 20) + " MiB once decompressed (" +
                               spng_strerror(status) + ")",
                           part);
    if (status != 0) throw ImagingError(spng_strerror(status), part);
}

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

void check_png_head(FileBytes head, std::uint64_t) {
    if (head.size() < sizeof png_signature || std::memcmp(head.data(), png_signature, sizeof png_signature) != 0)
        throw ImagingError("not a PNG file (it does not begin with the PNG signature 89 50 4E 47 0D 0A 1A 0A)");
    // The IHDR chunk comes first; with an alpha channel the picture would only be larger.
    if (head.size() >= 24 && std::memcmp(head.data() + 12, "IHDR", 4) == 0)
        check_decoded_size(be32(head, 16), be32(head, 20), PixelLayout::rgb8);
}

// Every PNG comes out as 8-bit RGB, or 8-bit RGBA when it has an alpha channel or a tRNS chunk:
// grey, palette and 16-bit pictures included, so that all of them give thumbnails.
void decode_png(FileBytes file, Image& out) {
    check_png_head(file, file.size());
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) throw ImagingError("out of memory");
    // Text, ICC profiles and EXIF data are held (zTXt, iTXt and iCCP chunks decompressed) beside
    // the picture; without a limit a chunk of zeros compressed 1000 to 1 asks for a thousand times
    // the file's size.
    // No chunk is larger than the file; libspng wants its cache to hold the largest chunk.
    const std::size_t largest_chunk = std::min<std::size_t>(file.size(), 0x7FFFFFFF);
    check(spng_set_chunk_limits(ctx.get(), largest_chunk, largest_chunk + ancillary_cache_limit));
    check(spng_set_png_buffer(ctx.get(), file.data(), file.size()));
    spng_ihdr header{};
    check(spng_get_ihdr(ctx.get(), &header), "header");

    // The first query past the header reads every chunk before the picture data.
    spng_trns transparency{};
    const int trns_status = spng_get_trns(ctx.get(), &transparency);
    if (trns_status != SPNG_ECHUNKAVAIL) check(trns_status);
    const bool has_trns = trns_status == 0;
    const bool has_alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                           header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || has_trns;
    const int format = has_alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    const PixelLayout layout = has_alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;

    check_decoded_size(header.width, header.height, layout);
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), format, &size));
    out.allocate(header.width, header.height, layout);
    if (size != out.byte_size()) throw ImagingError("unexpected decoded size");
    check(spng_decode_image(ctx.get(), out.samples.data(), size, format, SPNG_DECODE_TRNS), "data");

    spng_exif exif{};
    if (spng_get_exif(ctx.get(), &exif) == 0 && exif.data != nullptr)
        out.orientation = exif_orientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
    // The iCCP chunk's profile, which libspng has inflated; a damaged chunk is no profile.
    spng_iccp iccp{};
    if (spng_get_iccp(ctx.get(), &iccp) == 0 && iccp.profile != nullptr && iccp.profile_len > 0) {
        const auto* profile = reinterpret_cast<const std::uint8_t*>(iccp.profile);
        out.icc_profile.assign(profile, profile + iccp.profile_len);
    }
}

}  // namespace mosaiko
