#pragma once

// GIF files written byte by byte, LZW encoder included: images with or without a Graphic Control
// Extension, local colour tables, interlacing, and the ways real files depart from the format
// (no clear code first, a deferred clear, no end code, bytes after the codes, cut in the data).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mosaiko::test {

struct Rgb {
    std::uint8_t r, g, b;
};

// How an image's LZW data is written, including the ways real files depart from the format.
struct LzwStyle {
    bool clear_first = true;      // a clear code before the first code
    bool clear_when_full = true;  // a clear code when the table is full; else it stays full ("deferred clear")
    bool end_code = true;         // the end code after the last pixel
    std::string after_end;        // bytes in the data after the codes
    bool terminator = true;       // the empty sub-block that ends the data
    // Every pixel its own literal code, and a clear code often enough that the code width never
    // grows: the plainest data a decoder can meet.
    bool uncompressed = false;
};

struct Control {
    explicit Control(int delay, int disposal = 0, int transparent = -1)
        : delay(delay), disposal(disposal), transparent(transparent) {}
    int delay;  // hundredths of a second
    int disposal;
    int transparent;  // -1: none
};

struct GifImage {
    GifImage(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
             std::vector<std::uint8_t> indices)
        : left(left), top(top), width(width), height(height), indices(std::move(indices)) {}

    // Modifiers, chained after the constructor.
    GifImage& with(Control c) { return control = c, *this; }  // a Graphic Control Extension before it
    GifImage& local(std::vector<Rgb> table) { return local_table = std::move(table), *this; }
    GifImage& interlace() { return interlaced = true, *this; }
    GifImage& code_size(int bits) { return literal_width = bits, *this; }
    GifImage& no_clear_first() { return style.clear_first = false, *this; }
    GifImage& deferred_clear() { return style.clear_when_full = false, *this; }
    GifImage& no_end_code() { return style.end_code = false, *this; }
    GifImage& bytes_after_codes(std::string bytes) { return style.after_end = std::move(bytes), *this; }
    GifImage& cut_in_data() { return style.end_code = false, style.terminator = false, *this; }
    GifImage& uncompressed() { return style.uncompressed = true, *this; }

    std::uint16_t left, top, width, height;
    std::vector<std::uint8_t> indices;  // in the order of the data (interlaced images: pass by pass)
    std::optional<Control> control;
    std::vector<Rgb> local_table;  // empty: none
    bool interlaced = false;
    LzwStyle style;
    int literal_width = 0;  // 0: from the colour table's size (at least 2)
};

// A GIF89a file of a `width` × `height` canvas, the colour table `global` (empty: none; else a
// power of two, 2 to 256 entries) and the `images`; the trailer ends it when `trailer`.
// `background` is the screen descriptor's background colour index.
std::string gif_file(std::uint16_t width, std::uint16_t height, const std::vector<Rgb>& global,
                     const std::vector<GifImage>& images, bool trailer = true, std::uint8_t background = 0);

}  // namespace mosaiko::test
