#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/stb_decode.h"

namespace mosaiko {

namespace {

// stb_image reads past the end of a short file as zeros and would give a picture with a black
// bottom; the header tells how many bytes the rows take, so a cut file is refused here.
void check_complete(FileBytes file) {
    const std::uint32_t data_offset = le32(file, 10);
    const std::uint32_t header_size = le32(file, 14);
    if (file.size() < 14 + std::size_t(header_size) || header_size < 12)
        throw ImagingError("the file is truncated (in the header)");
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (header_size == 12) {
        width = le16(file, 18);
        height = le16(file, 20);
        bits = le16(file, 24);
    } else {
        if (header_size < 20) throw ImagingError("unsupported header size " + std::to_string(header_size));
        width = le32(file, 18);
        height = std::uint64_t(std::llabs(static_cast<std::int32_t>(le32(file, 22))));  // negative: top-down
        bits = le16(file, 28);
        compression = le32(file, 30);
    }
    // Run-length compressed files are refused by the decoder with its own reason.
    if (compression != 0 && compression != 3) return;
    const std::uint64_t row_bytes = (width * bits + 31) / 32 * 4;
    if (std::uint64_t(data_offset) + row_bytes * height > file.size())
        throw ImagingError("the file is truncated (" + std::to_string(file.size()) + " bytes, the pixel rows end at " +
                           std::to_string(std::uint64_t(data_offset) + row_bytes * height) + ")");
}

}  // namespace

void check_bmp_head(FileBytes head, std::uint64_t) {
    // stb_image picks the format from the content, so the signature is checked first.
    if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') throw ImagingError("not a BMP file (no \"BM\" signature)");
    const std::uint32_t header_size = le32(head, 14);
    if (header_size == 12 && head.size() >= 22) {
        check_decoded_size(le16(head, 18), le16(head, 20), PixelLayout::rgb8);
    } else if (header_size >= 20 && head.size() >= 26) {
        const auto height = static_cast<std::int32_t>(le32(head, 22));  // negative: top-down
        check_decoded_size(le32(head, 18), std::uint64_t(std::llabs(height)), PixelLayout::rgb8);
    }
}

// 8-bit RGB, or RGBA for the 32-bit and bit-field files that carry an alpha channel.
void decode_bmp(FileBytes file, Image& out) {
    check_bmp_head(file, file.size());
    decode_with_stb(file, out, false, check_complete);
}

}  // namespace mosaiko
