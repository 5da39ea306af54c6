// The GIF reader: the picture a browser shows first (the first image, with its transparency, on a
// transparent canvas), and the files that break the format in ways browsers forgive. The GIFs are
// written byte by byte (support/gif_file.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/format_reader_bytes.h"
#include "support/gif_file.h"
#include "imaging/decode.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

using L = PixelLayout;

const std::vector<Rgb> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};  // red, green, blue, white
const std::vector<int> red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
                       white = {255, 255, 255, 255}, black = {0, 0, 0, 255}, clear = {0, 0, 0, 0};

std::vector<std::uint8_t> all(std::size_t count, std::uint8_t index) { return std::vector<std::uint8_t>(count, index); }

// A ramp of 256 colours, and a picture of indices that LZW compresses badly, so that its table fills.
Rgb ramp(unsigned i) { return {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)}; }
std::vector<int> ramp_pixel(unsigned i) { return {int(i & 0xFF), int(255 - (i & 0xFF)), int((i * 7) & 0xFF), 255}; }
std::uint8_t noise(unsigned i) { return std::uint8_t((i * 2654435761u) >> 24); }

std::vector<Rgb> ramp_table() {
    std::vector<Rgb> table;
    for (unsigned i = 0; i < 256; ++i) table.push_back(ramp(i));
    return table;
}

std::vector<std::uint8_t> noise_indices(unsigned count) {
    std::vector<std::uint8_t> out;
    for (unsigned i = 0; i < count; ++i) out.push_back(noise(i));
    return out;
}

// A GIF of two images side by side, red then blue, each after a graphic control with `delay`
// (none when negative): a high-colour GIF's way of building one picture.
std::string side_by_side(int delay) {
    GifImage left(0, 0, 2, 2, all(4, 0)), right(2, 0, 2, 2, all(4, 2));
    if (delay >= 0) left.with(Control(delay)), right.with(Control(delay));
    return gif_file(4, 2, colours, {left, right});
}

TEST(GifReader, ShowsItsFirstImage) {
    const DecodeCase cases[] = {
        // Chromium first shows the first image alone whatever the delays: 0 and 1 hundredths are
        // taken as 100 ms, and images without a graphic control are frames of their own too.
        {"images without a graphic control",
         side_by_side(-1),
         4,
         2,
         L::rgba8,
         {{0, 0, red}, {1, 1, red}, {2, 0, clear}, {3, 1, clear}}},
        {"images of no delay",
         side_by_side(0),
         4,
         2,
         L::rgba8,
         {{0, 0, red}, {1, 1, red}, {2, 0, clear}, {3, 1, clear}}},
        {"images of 1 hundredth", side_by_side(1), 4, 2, L::rgba8, {{0, 0, red}, {2, 0, clear}}},
        {"images of 10 hundredths", side_by_side(10), 4, 2, L::rgba8, {{0, 0, red}, {2, 0, clear}}},
        {"no clear code at the start",
         gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}).no_clear_first()}),
         4,
         2,
         L::rgba8,
         {{0, 0, red}, {1, 0, green}, {3, 0, white}, {0, 1, white}, {3, 1, red}}},
        // Chromium widens the canvas to hold the first image.
        {"the first image reaches past the screen",
         gif_file(4, 2, colours, {GifImage(2, 1, 4, 2, all(8, 2))}),
         6,
         3,
         L::rgba8,
         {{0, 0, clear}, {1, 1, clear}, {2, 1, blue}, {5, 2, blue}, {5, 0, clear}}},
        // Chromium shows the transparent canvas, not the image after it.
        {"a first image of no size",
         gif_file(4, 2, colours, {GifImage(1, 1, 0, 0, {}), GifImage(0, 0, 4, 2, all(8, 1))}),
         4,
         2,
         L::rgba8,
         {{0, 0, clear}, {1, 1, clear}, {3, 1, clear}}},
        {"more codes than pixels, and bytes after the end code",
         gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, all(40, 2)).bytes_after_codes("\x55\xAA\x01")}),
         4,
         2,
         L::rgba8,
         {{0, 0, blue}, {3, 1, blue}}},
        {"the data ends without an end code",
         gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, all(8, 3)).no_end_code()}),
         4,
         2,
         L::rgba8,
         {{0, 0, white}, {3, 1, white}}},
        // The table fills and no clear code follows: the decoder keeps it, with 12-bit codes.
        {"a full table without a clear code",
         gif_file(100, 100, ramp_table(), {GifImage(0, 0, 100, 100, noise_indices(10000)).deferred_clear()}),
         100,
         100,
         L::rgba8,
         {{0, 0, ramp_pixel(noise(0))}, {17, 40, ramp_pixel(noise(4017))}, {99, 99, ramp_pixel(noise(9999))}}},
        {"the transparent index over the transparent canvas",
         gif_file(2, 1, colours, {GifImage(0, 0, 2, 1, {3, 0}).with(Control(0, 0, 3))}),
         2,
         1,
         L::rgba8,
         {{0, 0, clear}, {1, 0, red}}},
        {"the first image's own disposal is not done",
         gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, all(8, 0)).with(Control(0, 2))}),
         4,
         2,
         L::rgba8,
         {{0, 0, red}, {3, 1, red}}},
        // Interlaced rows come in four passes: 0, 8; 4; 2, 6; 1, 3, 5, 7, 9.
        {"interlaced",
         gif_file(1, 10, ramp_table(), {GifImage(0, 0, 1, 10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}).interlace()}),
         1,
         10,
         L::rgba8,
         {{0, 0, ramp_pixel(0)},
          {0, 1, ramp_pixel(1)},
          {0, 4, ramp_pixel(4)},
          {0, 7, ramp_pixel(7)},
          {0, 9, ramp_pixel(9)}}},
        {"a local colour table, an index past its end is black",
         gif_file(2, 1, colours, {GifImage(0, 0, 2, 1, {1, 3}).local({{9, 8, 7}, {6, 5, 4}}).code_size(2)}),
         2,
         1,
         L::rgba8,
         {{0, 0, {6, 5, 4, 255}}, {1, 0, black}}},
        {"an index past the end of a short global table is black",
         gif_file(2, 1, {{9, 8, 7}, {6, 5, 4}}, {GifImage(0, 0, 2, 1, {0, 3}).code_size(2)}),
         2,
         1,
         L::rgba8,
         {{0, 0, {9, 8, 7, 255}}, {1, 0, black}}},
        {"no colour table at all: black",
         gif_file(2, 1, {}, {GifImage(0, 0, 2, 1, {0, 1})}),
         2,
         1,
         L::rgba8,
         {{0, 0, black}, {1, 0, black}}},
        // Cut short: what was decoded shows, the rest stays transparent.
        {"the data stops after the first row",
         gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, {0, 1, 2, 3}).no_end_code(), GifImage(0, 0, 4, 2, all(8, 1))}),
         4,
         2,
         L::rgba8,
         {{0, 0, red}, {3, 0, white}, {0, 1, clear}, {3, 1, clear}}},
        {"the file ends in the first image's data",
         gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, {0, 1, 2, 3}).cut_in_data()}, false),
         4,
         2,
         L::rgba8,
         {{0, 0, red}, {3, 0, white}, {0, 1, clear}}},
        {"the file ends after an image",
         gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, all(8, 0))}, false),
         4,
         2,
         L::rgba8,
         {{3, 1, red}}},
        // Chromium copies the rows of the first passes of a first opaque interlaced image downwards.
        {"an interlaced image cut after its first row",
         gif_file(1, 10, ramp_table(), {GifImage(0, 0, 1, 10, {5}).interlace().cut_in_data()}, false),
         1,
         10,
         L::rgba8,
         {{0, 0, ramp_pixel(5)}, {0, 7, ramp_pixel(5)}, {0, 8, clear}, {0, 9, clear}}},
    };
    for (const auto& c : cases) expect_decodes(decode_gif, c);
}

TEST(GifReader, RefusesFilesWithoutAPicture) {
    // An image whose first 3-bit code is 7, which the table does not hold yet (clear 4, end 5, next 6).
    const std::string header = gif_file(4, 2, colours, {}, false);
    const std::string bad_code =
        header + "," + le16(0) + le16(0) + le16(4) + le16(2) + std::string("\0\x02\x01\x07\0;", 6);
    const FailureCase cases[] = {
        {"no image at all", gif_file(4, 2, colours, {}), "GIF: the file holds no picture"},
        {"cut before the first image", gif_file(4, 2, colours, {}, false), "GIF: the file is truncated"},
        {"cut in the header", gif_file(4, 2, colours, {}).substr(0, 10), "GIF: the file is truncated"},
        {"an unknown block", gif_file(4, 2, colours, {}).substr(0, 25) + "\x99", "unknown block 153"},
        {"a bad first code", bad_code, "code 7 is not in the table yet"},
        {"a code size past 8", gif_file(4, 2, colours, {GifImage(0, 0, 4, 2, all(8, 0)).code_size(9)}),
         "the LZW code size is 9 (at most 8)"},
        // The first image widens the canvas past the limit: refused before anything is allocated.
        {"a first image of 65535 × 65535", gif_file(1, 1, colours, {GifImage(0, 0, 65535, 65535, all(1, 0))}),
         "would take more than 512 MiB"},
    };
    for (const auto& c : cases)
        expect_fails([](FileBytes file, Image& out) { decode_bytes(file, "picture.gif", out); }, c);
    expect_survives_damage(decode_gif, side_by_side(0));
    expect_survives_damage(
        decode_gif, gif_file(1, 10, ramp_table(), {GifImage(0, 0, 1, 10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}).interlace()}));
}

}  // namespace
