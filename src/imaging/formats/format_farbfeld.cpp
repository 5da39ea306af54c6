/*
 * Decodes farbfeld pictures to 8-bit RGBA; the head check runs first in decoding too, so the size
 * is vetted before any pixel memory is allocated.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"

namespace mosaiko {

namespace {

constexpr std::size_t header_bytes = 16;  // "farbfeld", then width and height, big-endian

void check_size(std::uint32_t width, std::uint32_t height) {
    as_format_reason([&] { check_decoded_size(width, height, PixelLayout::rgba8); });
}

}  // namespace

void check_farbfeld_head(FileBytes head, std::uint64_t) {
    // Must come first: the signature and both size fields are read from these 16 bytes without
    // further length tests.
    if (head.size() < header_bytes) throw ImagingError("the header ends early");
    if (std::memcmp(head.data(), "farbfeld", 8) != 0) throw ImagingError("not a farbfeld file (no magic \"farbfeld\")");
    check_size(be32(head, 8), be32(head, 12));
}

// Farbfeld's 16-bit samples (straight alpha) become 8-bit RGBA: each value v is brought to
// v × 255 / 65535, rounded to the nearest integer (no value falls half-way).
void decode_farbfeld(FileBytes file, Image& out) {
    check_farbfeld_head(file, file.size());
    const std::uint32_t width = be32(file, 8);
    const std::uint32_t height = be32(file, 12);
    const std::uint64_t needed = std::uint64_t(width) * height * 8;
    // Cannot wrap below zero, since the head check has refused files under 16 bytes.
    const std::uint64_t available = file.size() - header_bytes;
    // Bytes after the last pixel are ignored.
    if (available < needed)
        throw ImagingError("the file ends before the pixel data does (" + std::to_string(needed) + " bytes needed, " +
                           std::to_string(available) + " present)");

    out.allocate(width, height, PixelLayout::rgba8);
    const std::uint8_t* in = file.data() + header_bytes;
    std::uint8_t* samples = out.samples.data();
    const std::size_t count = std::size_t(width) * height * 4;
    for (std::size_t i = 0; i < count; ++i, in += 2) {
        const std::uint32_t value = std::uint32_t(in[0]) << 8 | in[1];
        // Adding 32767, half the divisor rounded down, makes the division round to nearest: 128
        // gives 65407 / 65535 = 0, 129 gives 65662 / 65535 = 1.
        samples[i] = static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
    }
}

}  // namespace mosaiko
