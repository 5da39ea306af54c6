#include <algorithm>
#include <cstdint>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/stb_decode.h"

namespace mosaiko {

namespace {

// TGA has no signature, and stb_image picks the format from the content: a colour-map type of 0
// or 1 (byte 1) rules out every other format it knows, so a PNG named .tga cannot slip through.
void check_header(FileBytes file) {
    if (file.size() < 18) throw ImagingError("the file is truncated");
    const unsigned colour_map_type = file[1];
    const unsigned image_type = file[2];
    if (colour_map_type > 1)
        throw ImagingError("not a TGA file (colour-map type " + std::to_string(colour_map_type) + ")");
    const unsigned base_type = image_type & ~8u;
    if (base_type < 1 || base_type > 3 || (image_type & ~11u) != 0)
        throw ImagingError("unsupported image type " + std::to_string(image_type));
}

// stb_image reads past the end of a short file as zeros; walking the pixel packets here refuses
// a cut file instead of showing it padded with black.
void check_complete(FileBytes file) {
    const unsigned id_length = file[0];
    const unsigned colour_map_type = file[1];
    const unsigned image_type = file[2];
    const std::uint64_t map_length = colour_map_type == 1 ? le16(file, 5) : 0;
    const std::uint64_t map_entry_bytes = (file[7] + 7u) / 8;
    const std::uint64_t width = le16(file, 12), height = le16(file, 14);
    const std::uint64_t pixel_bytes = (file[16] + 7u) / 8;
    if (pixel_bytes == 0) throw ImagingError("zero bits per pixel");

    std::uint64_t at = 18 + id_length + map_length * map_entry_bytes;
    const std::uint64_t pixels = width * height;
    if (!(image_type & 8)) {
        if (at + pixels * pixel_bytes > file.size()) throw ImagingError("the file is truncated");
        return;
    }
    for (std::uint64_t done = 0; done < pixels;) {
        if (at >= file.size()) throw ImagingError("the file is truncated");
        const unsigned packet = file[at++];
        const std::uint64_t count = (packet & 0x7F) + 1u;
        at += packet & 0x80 ? pixel_bytes : count * pixel_bytes;
        done += count;
    }
    if (at > file.size()) throw ImagingError("the file is truncated");
}

}  // namespace

void check_tga_head(FileBytes head, std::uint64_t) {
    check_header(head);
    const std::uint32_t width = le16(head, 12), height = le16(head, 14);
    check_decoded_size(width, height, PixelLayout::rgb8);
    // stb_image reads a grey picture as it is stored (one byte a pixel, two with alpha) and then
    // copies it out as RGB (RGBA): both are held at once.
    const unsigned stored_bytes = (head[16] + 7u) / 8;
    if ((head[2] & ~8u) == 3 && (stored_bytes == 1 || stored_bytes == 2)) {
        as_format_reason([&] {
            check_working_size(width, height, stored_bytes + (stored_bytes == 2 ? 4 : 3),
                               "the grey picture as stored beside its RGB copy");
        });
    }
}

// 8-bit RGB, or RGBA when the file has an alpha channel (32-bit, or grey with alpha). stb_image
// follows the descriptor's top-to-bottom bit but not its right-to-left one (bit 4): such rows are
// mirrored back here, as the format's readers show them.
void decode_tga(FileBytes file, Image& out) {
    check_tga_head(file, file.size());
    decode_with_stb(file, out, false, check_complete);
    if ((file[17] & 0x10) == 0 || out.width < 2) return;
    const std::size_t pixel = bytes_per_pixel(out.layout);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.row(y);
        for (std::size_t left = 0, right = out.width - 1; left < right; ++left, --right)
            std::swap_ranges(row + left * pixel, row + (left + 1) * pixel, row + right * pixel);
    }
}

}  // namespace mosaiko
