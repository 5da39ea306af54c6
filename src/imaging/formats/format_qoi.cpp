#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"

namespace mosaiko {

namespace {

constexpr std::size_t header_size = 14;
constexpr std::uint8_t end_marker[8] = {0, 0, 0, 0, 0, 0, 0, 1};

struct Free {
    void operator()(void* pixels) const { std::free(pixels); }
};

}  // namespace

void check_qoi_head(FileBytes head, std::uint64_t) {
    if (head.size() < 4 || std::memcmp(head.data(), "qoif", 4) != 0)
        throw ImagingError("not a QOI file (no \"qoif\" signature)");
    if (head.size() < header_size) throw ImagingError("the file is truncated (in the header)");
    const unsigned channels = head[12];
    if (channels != 3 && channels != 4) throw ImagingError("invalid channel count " + std::to_string(channels));
    check_decoded_size(be32(head, 4), be32(head, 8), channels == 4 ? PixelLayout::rgba8 : PixelLayout::rgb8);
}

// 8-bit RGB, or RGBA for a four-channel file.
void decode_qoi(FileBytes file, Image& out) {
    check_qoi_head(file, file.size());
    const std::uint32_t width = be32(file, 4), height = be32(file, 8);
    const unsigned channels = file[12];
    const PixelLayout layout = channels == 4 ? PixelLayout::rgba8 : PixelLayout::rgb8;
    // qoi_decode repeats the last pixel where the data runs out; a file cut anywhere loses its
    // closing marker, so that is what tells a cut file.
    if (file.size() < header_size + sizeof end_marker ||
        std::memcmp(file.data() + file.size() - sizeof end_marker, end_marker, sizeof end_marker) != 0)
        throw ImagingError("the file is truncated (no end marker)");
    // Each byte of data gives at most 62 pixels (one run); a header claiming more lies, and
    // qoi_decode would fill the rest with copies of the last pixel.
    const std::uint64_t data_bytes = file.size() - header_size - sizeof end_marker;
    if (std::uint64_t(width) * height > 62 * data_bytes)
        throw ImagingError("the file is truncated or corrupt (" + std::to_string(data_bytes) +
                           " bytes of data cannot hold " + std::to_string(width) + "×" + std::to_string(height) +
                           " pixels)");
    if (file.size() > 0x7FFFFFFF) throw ImagingError("the file is too large for the decoder (over 2 GiB)");

    qoi_desc description{};
    std::unique_ptr<void, Free> pixels(
        qoi_decode(file.data(), static_cast<int>(file.size()), &description, static_cast<int>(channels)));
    if (!pixels) throw ImagingError("the header is invalid, or there is not enough memory for the picture");
    if (description.width != width || description.height != height || description.channels != channels)
        throw ImagingError("the decoded size differs from the header's");
    // qoi_decode's own block (from malloc) becomes the picture's samples: a copy would hold the
    // picture twice at its peak.
    out.width = width;
    out.height = height;
    out.layout = layout;
    out.samples.adopt_malloced(static_cast<std::uint8_t*>(pixels.release()), out.byte_size());
}

}  // namespace mosaiko
