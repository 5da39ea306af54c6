#include "imaging/orientation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mosaiko {

namespace {

constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t type_short = 3;

// Reads the block in its own byte order; every read is checked against the block's end.
class TiffBytes {
public:
    TiffBytes(std::span<const std::uint8_t> bytes, bool little) : bytes_(bytes), little_(little) {}
    bool has(std::uint64_t at, std::uint64_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
    std::uint16_t u16(std::size_t at) const {
        return little_ ? std::uint16_t(bytes_[at] | bytes_[at + 1] << 8) : std::uint16_t(bytes_[at] << 8 | bytes_[at + 1]);
    }
    std::uint32_t u32(std::size_t at) const {
        return little_ ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                       : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool little_;
};

}  // namespace

int exif_orientation(std::span<const std::uint8_t> exif) {
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return 1;
    bool little;
    if (std::memcmp(exif.data(), "II*\0", 4) == 0) little = true;
    else if (std::memcmp(exif.data(), "MM\0*", 4) == 0) little = false;
    else return 1;
    const TiffBytes tiff(exif, little);
    // The Orientation tag lives in the first directory (that of the main picture).
    const std::uint32_t directory = tiff.u32(4);
    if (!tiff.has(directory, 2)) return 1;
    const std::uint16_t entries = tiff.u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = std::uint64_t(directory) + 2 + 12 * std::uint64_t(i);
        if (!tiff.has(entry, 12)) return 1;
        if (tiff.u16(entry) != orientation_tag) continue;
        if (tiff.u16(entry + 2) != type_short || tiff.u32(entry + 4) < 1) return 1;
        const int value = tiff.u16(entry + 8);  // a single short sits in the entry itself
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

namespace {

// Copies `bytes` bytes; the fixed sizes let the compiler turn each into a plain load and store.
inline void copy_pixel(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    switch (bytes) {
    case 1: *to = *from; break;
    case 3: std::memcpy(to, from, 3); break;
    case 4: std::memcpy(to, from, 4); break;
    case 12: std::memcpy(to, from, 12); break;
    case 16: std::memcpy(to, from, 16); break;
    default: std::memcpy(to, from, bytes);
    }
}

}  // namespace

void apply_orientation(Image& image, SampleBuffer& scratch) {
    const int orientation = image.orientation;
    image.orientation = 1;
    if (orientation < 2 || orientation > 8) return;
    const std::int64_t w = image.width, h = image.height;
    const bool transposed = orientation >= 5;
    const std::int64_t out_w = transposed ? h : w, out_h = transposed ? w : h;
    const std::size_t pixel = bytes_per_pixel(image.layout);
    scratch.resize_uninitialised(image.byte_size());

    // Where source pixel (x, y) lands: out (ox, oy) = origin + x * along_x + y * along_y, in pixels.
    std::int64_t origin_x = 0, origin_y = 0, x_to_ox = 0, x_to_oy = 0, y_to_ox = 0, y_to_oy = 0;
    switch (orientation) {
    case 2: origin_x = w - 1; x_to_ox = -1; y_to_oy = 1; break;                      // mirrored
    case 3: origin_x = w - 1; origin_y = h - 1; x_to_ox = -1; y_to_oy = -1; break;   // upside down
    case 4: origin_y = h - 1; x_to_ox = 1; y_to_oy = -1; break;                      // mirrored upside down
    case 5: x_to_oy = 1; y_to_ox = 1; break;                                          // transposed
    case 6: origin_x = h - 1; x_to_oy = 1; y_to_ox = -1; break;                      // turned right
    case 7: origin_x = h - 1; origin_y = w - 1; x_to_oy = -1; y_to_ox = -1; break;   // transversed
    case 8: origin_y = w - 1; x_to_oy = -1; y_to_ox = 1; break;                      // turned left
    }
    const std::int64_t out_row = out_w * std::int64_t(pixel);
    const std::int64_t step_x = (x_to_ox + x_to_oy * out_w) * std::int64_t(pixel);
    const std::int64_t step_y = (y_to_ox + y_to_oy * out_w) * std::int64_t(pixel);
    std::uint8_t* const out = scratch.data() + (origin_x * std::int64_t(pixel) + origin_y * out_row);
    const std::uint8_t* const in = image.samples.data();

    // Blocks of 64 × 64 keep both the rows read and the columns written in the cache when the
    // picture is turned a quarter.
    constexpr std::int64_t block = 64;
    for (std::int64_t by = 0; by < h; by += block) {
        for (std::int64_t bx = 0; bx < w; bx += block) {
            const std::int64_t y_end = std::min(by + block, h), x_end = std::min(bx + block, w);
            for (std::int64_t y = by; y < y_end; ++y) {
                const std::uint8_t* from = in + (y * w + bx) * std::int64_t(pixel);
                std::uint8_t* to = out + y * step_y + bx * step_x;
                for (std::int64_t x = bx; x < x_end; ++x, from += pixel, to += step_x) copy_pixel(to, from, pixel);
            }
        }
    }
    image.width = static_cast<std::uint32_t>(out_w);
    image.height = static_cast<std::uint32_t>(out_h);
    std::swap(image.samples, scratch);
}

}  // namespace mosaiko
