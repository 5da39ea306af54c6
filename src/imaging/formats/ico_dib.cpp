#include "imaging/formats/byte_order.h"
#include "imaging/formats/ico_dib.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace mosaiko {

namespace {

constexpr std::size_t info_header_bytes = 40;  // BITMAPINFOHEADER; later versions only add fields

// Everything the decoder needs to know about an entry, checked against the entry's size.
struct DibLayout {
    DibSummary summary;
    bool top_down = false;
    std::size_t palette_offset = 0;
    std::uint32_t palette_colours = 0;
    std::size_t colour_offset = 0;
    std::size_t colour_stride = 0;
    std::size_t mask_offset = 0;
    std::size_t mask_stride = 0;
    bool has_mask = false;
};

DibLayout read_layout(FileBytes entry) {
    DibLayout layout;
    if (entry.size() < info_header_bytes) throw ImagingError("the bitmap header of the picture ends early");
    const std::uint32_t header_size = le32(entry, 0);
    if (header_size < info_header_bytes || header_size > entry.size())
        throw ImagingError("the bitmap header's size " + std::to_string(header_size) + " does not fit the picture's data");
    const auto width = static_cast<std::int32_t>(le32(entry, 4));
    const auto doubled_height = static_cast<std::int32_t>(le32(entry, 8));
    const std::uint16_t bits = le16(entry, 14);
    const std::uint32_t compression = le32(entry, 16);

    if (width <= 0) throw ImagingError("the bitmap width " + std::to_string(width) + " is not positive");
    // Negative heights mean rows from the top; the header counts the AND mask's rows as well.
    const std::int64_t signed_height = doubled_height;
    layout.top_down = signed_height < 0;
    const std::uint64_t height = static_cast<std::uint64_t>(signed_height < 0 ? -signed_height : signed_height) / 2;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw ImagingError(std::to_string(bits) + " bits a pixel is not supported in an icon");
    if (compression != 0) throw ImagingError("compressed icon bitmaps (compression " + std::to_string(compression) + ") are not supported");
    layout.summary = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bits};
    return layout;
}

void place_data(FileBytes entry, DibLayout& layout) {
    const std::uint32_t bits = layout.summary.bits_per_pixel;
    const std::uint64_t width = layout.summary.width, height = layout.summary.height;
    layout.palette_offset = le32(entry, 0);
    if (bits <= 8) {
        const std::uint32_t colours_used = le32(entry, 32);
        const std::uint32_t most = std::uint32_t(1) << bits;
        if (colours_used > most)
            throw ImagingError("the palette has " + std::to_string(colours_used) + " colours, more than " + std::to_string(bits) +
                 " bits can index");
        layout.palette_colours = colours_used != 0 ? colours_used : most;
    }
    const std::uint64_t colour_offset = layout.palette_offset + std::uint64_t(layout.palette_colours) * 4;
    const std::uint64_t colour_stride = (width * bits + 31) / 32 * 4;
    const std::uint64_t mask_stride = (width + 31) / 32 * 4;
    const std::uint64_t mask_offset = colour_offset + colour_stride * height;
    if (mask_offset > entry.size())
        throw ImagingError("the picture's data ends before its colours do (" + std::to_string(mask_offset) + " bytes needed, " +
             std::to_string(entry.size()) + " present)");
    const std::uint64_t mask_end = mask_offset + mask_stride * height;
    layout.has_mask = mask_end <= entry.size();
    // Below 32 bits the mask is the only transparency there is; a picture without it is cut short.
    if (bits < 32 && !layout.has_mask)
        throw ImagingError("the picture's data ends before its transparency mask does (" + std::to_string(mask_end) +
             " bytes needed, " + std::to_string(entry.size()) + " present)");
    layout.colour_offset = static_cast<std::size_t>(colour_offset);
    layout.colour_stride = static_cast<std::size_t>(colour_stride);
    layout.mask_offset = static_cast<std::size_t>(mask_offset);
    layout.mask_stride = static_cast<std::size_t>(mask_stride);
}

}  // namespace

DibSummary read_dib_summary(FileBytes entry) { return read_layout(entry).summary; }

void decode_dib_entry(FileBytes entry, Image& out) {
    DibLayout layout = read_layout(entry);
    const DibSummary& size = layout.summary;
    as_format_reason([&] { check_decoded_size(size.width, size.height, PixelLayout::rgba8); });
    place_data(entry, layout);

    // Indices beyond a short palette show as opaque black rather than reading past it.
    std::uint8_t palette[256][4] = {};
    for (std::uint32_t i = 0; i < layout.palette_colours; ++i) {
        const std::uint8_t* bgrx = entry.data() + layout.palette_offset + 4 * i;
        palette[i][0] = bgrx[2];
        palette[i][1] = bgrx[1];
        palette[i][2] = bgrx[0];
    }

    out.allocate(size.width, size.height, PixelLayout::rgba8);
    const std::uint32_t bits = size.bits_per_pixel;
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint32_t file_row = layout.top_down ? y : size.height - 1 - y;
        const std::uint8_t* in = entry.data() + layout.colour_offset + file_row * layout.colour_stride;
        std::uint8_t* pixel = out.row(y);
        for (std::uint32_t x = 0; x < size.width; ++x, pixel += 4) {
            if (bits == 32) {
                pixel[0] = in[4 * x + 2];
                pixel[1] = in[4 * x + 1];
                pixel[2] = in[4 * x];
                pixel[3] = in[4 * x + 3];
                any_alpha = any_alpha || pixel[3] != 0;
                continue;
            }
            if (bits == 24) {
                pixel[0] = in[3 * x + 2];
                pixel[1] = in[3 * x + 1];
                pixel[2] = in[3 * x];
            } else {
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                std::memcpy(pixel, palette[index], 3);
            }
            pixel[3] = 255;
        }
    }

    // Old 32-bit icons leave the alpha bytes at 0 and rely on the AND mask like the others.
    if (bits == 32 && any_alpha) return;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint32_t file_row = layout.top_down ? y : size.height - 1 - y;
        std::uint8_t* pixel = out.row(y);
        if (!layout.has_mask) {
            for (std::uint32_t x = 0; x < size.width; ++x) pixel[4 * x + 3] = 255;
            continue;
        }
        const std::uint8_t* mask = entry.data() + layout.mask_offset + file_row * layout.mask_stride;
        for (std::uint32_t x = 0; x < size.width; ++x, pixel += 4)
            pixel[3] = (mask[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
}

}  // namespace mosaiko
