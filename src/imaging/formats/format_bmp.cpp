#include <cstdint>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/dib.h"
#include "imaging/formats/formats.h"

namespace mosaiko {

namespace {

constexpr std::size_t file_header_bytes = 14;  // "BM", the file's size, two reserved words, the pixels' offset

FileBytes dib_of(FileBytes file) { return file.subspan(file_header_bytes); }

}  // namespace

void check_bmp_head(FileBytes head, std::uint64_t) {
    if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') throw ImagingError("not a BMP file (no \"BM\" signature)");
    if (head.size() < file_header_bytes + 4)
        throw ImagingError("not a BMP file (" + std::to_string(head.size()) + " bytes, fewer than its headers take)");
    const DibHeader header = read_dib_header(dib_of(head), DibContainer::file);
    check_decoded_size(header.width, header.height, header.layout);
}

// The pixels start where the file header's offset says: writers leave gaps after the headers (V4
// and V5 headers, masks, palettes shorter than the room left for them), and browsers honour it.
// An offset of 0 means right after the palette.
void decode_bmp(FileBytes file, Image& out) {
    check_bmp_head(file, file.size());
    const FileBytes dib = dib_of(file);
    const DibHeader header = read_dib_header(dib, DibContainer::file);
    const std::uint32_t offset = le32(file, 10);
    std::uint64_t pixels_at = header.palette_offset + header.stored_colours * header.palette_entry_bytes;
    if (offset != 0) {
        if (offset < file_header_bytes + header.palette_offset)
            throw ImagingError("the pixel data's offset " + std::to_string(offset) +
                               " lies inside the headers, which end at " +
                               std::to_string(file_header_bytes + header.palette_offset));
        pixels_at = offset - file_header_bytes;
    }
    const bool runs = header.compression != DibCompression::none && header.compression != DibCompression::bit_fields;
    const std::uint64_t end = runs ? pixels_at : pixels_at + dib_pixel_bytes(header);
    if (end > dib.size())
        throw ImagingError("the file is truncated (" + std::to_string(file.size()) + " bytes, the pixel " +
                           (runs ? "data begins at " : "rows end at ") + std::to_string(file_header_bytes + end) + ")");
    decode_dib(dib, header, pixels_at, DibContainer::file, out);
}

}  // namespace mosaiko
