#include "imaging/formats/ico_dib.h"

#include <cstdint>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/dib.h"

namespace mosaiko {

namespace {

constexpr std::size_t info_header_bytes = 40;  // BITMAPINFOHEADER; later versions only add fields

// Everything the decoder needs to know about an entry, checked against the entry's size.
struct DibLayout {
    DibHeader header;
    std::size_t colour_offset = 0;
    std::size_t mask_offset = 0;
    std::size_t mask_stride = 0;
    bool has_mask = false;
};

// The shared bitmap reader's header, and the icon's own rules: Windows' headers only, no
// run-length coding, and the palette (of no more entries than the depth indexes) right before the
// pixels.
DibHeader read_header(FileBytes entry) {
    if (entry.size() < info_header_bytes) throw ImagingError("the bitmap header of the picture ends early");
    const std::uint32_t header_size = le32(entry, 0);
    if (header_size < info_header_bytes || header_size > entry.size())
        throw ImagingError("the bitmap header's size " + std::to_string(header_size) +
                           " does not fit the picture's data");
    const std::uint32_t compression = le32(entry, 16);
    if (compression != 0 && compression != 3 && compression != 6)
        throw ImagingError("compressed icon bitmaps (compression " + std::to_string(compression) +
                           ") are not supported");
    return read_dib_header(entry, DibContainer::icon);
}

DibLayout place_data(FileBytes entry, const DibHeader& header) {
    DibLayout layout;
    layout.header = header;
    const std::uint64_t width = header.width, height = header.height;
    const std::uint64_t colour_offset = header.palette_offset + header.stored_colours * header.palette_entry_bytes;
    const std::uint64_t mask_stride = (width + 31) / 32 * 4;
    const std::uint64_t mask_offset = colour_offset + dib_pixel_bytes(header);
    if (mask_offset > entry.size())
        throw ImagingError("the file ends before the picture's colours do (" + std::to_string(mask_offset) +
                           " bytes needed from its offset, " + std::to_string(entry.size()) + " present)");
    const std::uint64_t mask_end = mask_offset + mask_stride * height;
    layout.has_mask = mask_end <= entry.size();
    // Below 32 bits the mask is the only transparency there is; a picture without it is cut short.
    if (header.bits < 32 && !layout.has_mask)
        throw ImagingError("the file ends before the picture's transparency mask does (" + std::to_string(mask_end) +
                           " bytes needed from its offset, " + std::to_string(entry.size()) + " present)");
    layout.colour_offset = static_cast<std::size_t>(colour_offset);
    layout.mask_offset = static_cast<std::size_t>(mask_offset);
    layout.mask_stride = static_cast<std::size_t>(mask_stride);
    return layout;
}

}  // namespace

DibSummary read_dib_summary(FileBytes entry) {
    const DibHeader header = read_header(entry);
    return {header.width, header.height, header.bits};
}

void decode_dib_entry(FileBytes entry, Image& out) {
    const DibHeader header = read_header(entry);
    as_format_reason([&] { check_decoded_size(header.width, header.height, PixelLayout::rgba8); });
    const DibLayout layout = place_data(entry, header);
    const DibDecoded decoded = decode_dib(entry, header, layout.colour_offset, DibContainer::icon, out);

    // Old 32-bit icons leave the alpha bytes at 0 and rely on the AND mask like the others.
    if (decoded.alpha_used) return;
    for (std::uint32_t y = 0; y < header.height; ++y) {
        const std::uint32_t file_row = header.top_down ? y : header.height - 1 - y;
        std::uint8_t* pixel = out.row(y);
        if (!layout.has_mask) {
            for (std::uint32_t x = 0; x < header.width; ++x) pixel[4 * x + 3] = 255;
            continue;
        }
        const std::uint8_t* mask = entry.data() + layout.mask_offset + file_row * layout.mask_stride;
        for (std::uint32_t x = 0; x < header.width; ++x, pixel += 4)
            pixel[3] = (mask[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
}

}  // namespace mosaiko
