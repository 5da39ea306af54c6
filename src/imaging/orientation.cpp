#include "imaging/orientation.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace mosaiko {

namespace {

// The largest pixel of any layout, in bytes (8-bit RGBA).
constexpr std::size_t largest_pixel = 4;

// Copies a pixel of `bytes` bytes (3 or 4); the fixed sizes let the compiler turn each into a
// plain load and store.
inline void copy_pixel(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    if (bytes == 4)
        std::memcpy(to, from, 4);
    else
        std::memcpy(to, from, 3);
}

// Swaps two pixels of `bytes` bytes (at most largest_pixel).
inline void swap_pixels(std::uint8_t* a, std::uint8_t* b, std::size_t bytes) {
    std::uint8_t held[largest_pixel];
    std::memcpy(held, a, bytes);
    std::memcpy(a, b, bytes);
    std::memcpy(b, held, bytes);
}

// Reverses the order of `count` pixels.
void reverse_pixels(std::uint8_t* first, std::size_t count, std::size_t pixel) {
    if (count < 2) return;
    std::uint8_t* last = first + (count - 1) * pixel;
    for (; first < last; first += pixel, last -= pixel) swap_pixels(first, last, pixel);
}

void mirror_rows(std::uint8_t* samples, std::size_t w, std::size_t h, std::size_t pixel) {
    for (std::size_t y = 0; y < h; ++y) reverse_pixels(samples + y * w * pixel, w, pixel);
}

void flip_rows(std::uint8_t* samples, std::size_t w, std::size_t h, std::size_t pixel) {
    const std::size_t row = w * pixel;
    for (std::size_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(samples + top * row, samples + (top + 1) * row, samples + bottom * row);
}

// Transposes a w × h picture into an h × w one within its own samples, one permutation cycle at a
// time. The pixel stored at k = y·w + x goes to x·h + y, so the one that lands at p comes from
// p·w mod (w·h − 1); the first and the last pixel stay. One bit a pixel tells which are done.
void transpose_in_place(std::uint8_t* samples, std::size_t w, std::size_t h, std::size_t pixel) {
    const std::size_t count = w * h;
    if (w == 1 || h == 1) return;  // a single row or column: the same samples
    std::vector<bool> done(count);
    std::uint8_t held[largest_pixel];
    for (std::size_t start = 1; start + 1 < count; ++start) {
        if (done[start]) continue;
        std::memcpy(held, samples + start * pixel, pixel);
        std::size_t at = start;
        for (;;) {
            done[at] = true;
            const std::size_t from = static_cast<std::size_t>((std::uint64_t(at) * w) % (count - 1));
            if (from == start) {
                std::memcpy(samples + at * pixel, held, pixel);
                break;
            }
            std::memcpy(samples + at * pixel, samples + from * pixel, pixel);
            at = from;
        }
    }
}

}  // namespace

namespace {

// Where source pixel (x, y) of a w × h picture lands when `orientation` (5 to 8) turns it:
// out (ox, oy) = origin + x * along_x + y * along_y, in pixels.
struct QuarterTurn {
    std::int64_t origin_x = 0, origin_y = 0, x_to_ox = 0, x_to_oy = 0, y_to_ox = 0, y_to_oy = 0;
};

QuarterTurn quarter_turn_of(int orientation, std::int64_t w, std::int64_t h) {
    switch (orientation) {
    case 5: return {0, 0, 0, 1, 1, 0};            // transposed
    case 6: return {h - 1, 0, 0, 1, -1, 0};       // turned right
    case 7: return {h - 1, w - 1, 0, -1, -1, 0};  // transversed
    case 8: return {0, w - 1, 0, -1, 1, 0};       // turned left
    }
    return {};
}

}  // namespace

void apply_orientation(Image& image, SampleBuffer& scratch, std::size_t largest_copy) {
    const int orientation = image.orientation;
    image.orientation = 1;
    if (orientation < 2 || orientation > 8) return;
    const std::size_t pixel = bytes_per_pixel(image.layout);
    std::uint8_t* const samples = image.samples.data();
    // Mirroring and flipping swap pixels where they are.
    switch (orientation) {
    case 2: mirror_rows(samples, image.width, image.height, pixel); return;
    case 3: reverse_pixels(samples, std::size_t(image.width) * image.height, pixel); return;
    case 4: flip_rows(samples, image.width, image.height, pixel); return;
    }
    if (image.byte_size() > largest_copy) {
        // Too large to be held twice: transposed in place, then mirrored or flipped as well.
        transpose_in_place(samples, image.width, image.height, pixel);
        std::swap(image.width, image.height);
        if (orientation == 6 || orientation == 7) mirror_rows(samples, image.width, image.height, pixel);
        if (orientation == 7 || orientation == 8) flip_rows(samples, image.width, image.height, pixel);
        return;
    }
    // The turned copy: every pixel moves to its place in the transposed shape.
    const std::int64_t w = image.width, h = image.height;
    const std::int64_t out_w = h, out_h = w;
    scratch.resize_uninitialised(image.byte_size());

    const auto [origin_x, origin_y, x_to_ox, x_to_oy, y_to_ox, y_to_oy] = quarter_turn_of(orientation, w, h);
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
