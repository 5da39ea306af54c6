// The GIF reader: the picture a browser shows first, which is the first image alone, drawn onto a
// transparent canvas. Browsers show every later image as a frame of its own, after the one before
// has been shown for its delay (one of 0 or 1 hundredths, or none at all, taken as 100 ms), so
// even a high-colour GIF that builds one picture from several images of 256 colours each first
// shows its first image. Where files break the format, the reader does as Chromium does, and each
// place says so.

// Index of this file, in order (it runs past 300 lines):
// - black_palette
// - read_colour_table
// - table_entries
// - read_graphic_control
// - next_image: walks the blocks from `at` up to the next image descriptor
// - canvas_for: the canvas
// - check_canvas: the canvas is the picture itself, 4 bytes a pixel
// - on_canvas
// - draw_image
// - check_gif_head
// - decode_gif: the first image, as 8-bit RGBA on a canvas that starts transparent

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/gif_lzw.h"

namespace mosaiko {

namespace {

constexpr std::size_t screen_descriptor_end = 13;  // "GIF89a", then the logical screen descriptor

// A Graphic Control Extension: what of it the first image needs (its delay and disposal only
// matter to the frames after it).
struct GraphicControl {
    int transparent = -1;  // the colour index that leaves the canvas as it is; -1 when none
};

struct ImageDescriptor {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::size_t local_table_entries = 0;  // 0 when the image uses the global table
    std::size_t after = 0;                // where the local colour table, or the code size, begins
};

enum class Found { image, trailer, truncated, unknown_block };

// A colour table as RGBA; entries that the file does not give are opaque black, as in Chromium,
// which also takes an all-black table for an image with neither a local nor a global one.
using Palette = std::array<std::uint8_t, 256 * 4>;

Palette black_palette() {
    Palette palette{};
    for (std::size_t i = 0; i < 256; ++i) palette[i * 4 + 3] = 255;
    return palette;
}

void read_colour_table(FileBytes file, std::size_t at, std::size_t entries, Palette& palette) {
    for (std::size_t i = 0; i < entries; ++i) {
        palette[i * 4] = file[at + i * 3];
        palette[i * 4 + 1] = file[at + i * 3 + 1];
        palette[i * 4 + 2] = file[at + i * 3 + 2];
    }
}

std::size_t table_entries(std::uint8_t flags) { return (flags & 0x80) ? std::size_t(2) << (flags & 7) : 0; }

GraphicControl read_graphic_control(FileBytes file, std::size_t at) {
    GraphicControl control;
    // The first sub-block holds the flags, the delay and the transparent index. Chromium reads
    // them from a shorter or longer block too, as far as it goes; a block of fewer than 4 bytes
    // says nothing.
    if (at >= file.size() || file[at] < 4 || at + 5 > file.size()) return control;
    if (file[at + 1] & 1) control.transparent = file[at + 4];
    return control;
}

// Walks the blocks from `at` up to the next image descriptor, reading the graphic control that
// applies to it; leaves `at` past what it read.
Found next_image(FileBytes file, std::size_t& at, GraphicControl& control, ImageDescriptor& image) {
    for (;;) {
        if (at >= file.size()) return Found::truncated;
        const std::uint8_t block = file[at];
        if (block == 0x3B) return Found::trailer;
        if (block == 0x21) {
            if (at + 2 > file.size()) return Found::truncated;
            if (file[at + 1] == 0xF9) control = read_graphic_control(file, at + 2);
            const GifDataResult skipped = skip_gif_sub_blocks(file, at + 2);
            if (skipped.end != GifDataEnd::complete) return Found::truncated;
            at = skipped.next;
        } else if (block == 0x2C) {
            if (at + 10 > file.size()) return Found::truncated;
            image.left = le16(file, at + 1);
            image.top = le16(file, at + 3);
            image.width = le16(file, at + 5);
            image.height = le16(file, at + 7);
            const std::uint8_t flags = file[at + 9];
            image.interlaced = flags & 0x40;
            image.local_table_entries = table_entries(flags);
            image.after = at + 10;
            at = image.after;
            return Found::image;
        } else {
            return Found::unknown_block;
        }
    }
}

struct Screen {
    std::uint32_t width, height;
};

// The canvas: the logical screen, widened to hold the first image where that reaches past it.
// Chromium does so; other browsers clip or move the first image instead.
Screen canvas_for(FileBytes file, const ImageDescriptor& first) {
    return {std::max(le16(file, 6), first.left + first.width), std::max(le16(file, 8), first.top + first.height)};
}

// The canvas is the picture itself, 4 bytes a pixel.
void check_canvas(Screen canvas) { check_decoded_size(canvas.width, canvas.height, PixelLayout::rgba8); }

// The part of an image's rectangle that lies on the canvas.
struct Area {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

Area on_canvas(const ImageDescriptor& image, const Image& canvas) {
    Area area;
    if (image.left >= canvas.width || image.top >= canvas.height) return area;
    area.left = image.left;
    area.top = image.top;
    area.width = std::min(image.width, canvas.width - image.left);
    area.height = std::min(image.height, canvas.height - image.top);
    if (area.width == 0 || area.height == 0) return {};
    return area;
}

// Draws one image's indices onto the canvas as they are decoded: a transparent index leaves the
// canvas as it is; everything off the canvas is skipped.
class ImageDrawing final : public GifIndexSink {
public:
    ImageDrawing(Image& canvas, const ImageDescriptor& image, const Palette& palette, bool opaque)
        : canvas_(canvas),
          image_(image),
          palette_(palette),
          area_(on_canvas(image, canvas)),
          // Chromium, on the first image of a file when it has no transparent index, copies each
          // row of the first three interlace passes over the rows that the later passes fill,
          // which shows only when the data stops short.
          replicate_(opaque && image.interlaced) {}

    bool nothing_to_draw() const { return area_.width == 0; }
    bool decoded_any() const { return decoded_any_; }
    // Whether every pixel that could be seen came: the last row, or a row from which on none is
    // on the canvas, was reached.
    bool finished() const { return finished_; }

    bool take(const std::uint8_t* indices, std::size_t count) override {
        decoded_any_ = decoded_any_ || count > 0;
        while (count > 0) {
            const std::size_t run = std::min<std::size_t>(count, image_.width - x_);
            const std::uint32_t y = image_.top + row_;
            if (y < canvas_.height && x_ < area_.width) {
                const std::size_t stop = std::min<std::size_t>(x_ + run, area_.width);
                std::uint8_t* pixel = canvas_.row(y) + (std::size_t(image_.left) + x_) * 4;
                for (std::size_t i = x_; i < stop; ++i, pixel += 4) {
                    const std::uint8_t* colour = palette_.data() + std::size_t(indices[i - x_]) * 4;
                    if (colour[3] != 0) std::memcpy(pixel, colour, 4);
                }
            }
            indices += run;
            count -= run;
            x_ += std::uint32_t(run);
            if (x_ == image_.width) {
                x_ = 0;
                if (!next_row()) {
                    finished_ = true;
                    return false;  // what comes after the last row is ignored, as in Chromium
                }
            }
        }
        return true;
    }

private:
    static constexpr std::uint32_t pass_start[4] = {0, 4, 2, 1};
    static constexpr std::uint32_t pass_step[4] = {8, 8, 4, 2};
    static constexpr std::uint32_t replicated_rows[3] = {8, 4, 2};  // the row and those below it

    // Moves to the next row of the stream; false once no later row is on the canvas.
    bool next_row() {
        if (!image_.interlaced) return ++row_ < image_.height && image_.top + row_ < canvas_.height;
        if (replicate_ && pass_ < 3) replicate_row();
        row_ += pass_step[pass_];
        while (row_ >= image_.height) {
            if (++pass_ == 4) return false;
            row_ = pass_start[pass_];
        }
        // Rows only go down within a pass; in the last one, a row below the canvas ends the image.
        return pass_ < 3 || image_.top + row_ < canvas_.height;
    }

    void replicate_row() {
        const std::uint32_t y = image_.top + row_;
        if (y >= canvas_.height || area_.width == 0) return;
        const std::uint32_t rows = std::min(replicated_rows[pass_], image_.height - row_);
        const std::size_t offset = std::size_t(image_.left) * 4, bytes = std::size_t(area_.width) * 4;
        for (std::uint32_t r = 1; r < rows && y + r < canvas_.height; ++r)
            std::memcpy(canvas_.row(y + r) + offset, canvas_.row(y) + offset, bytes);
    }

    Image& canvas_;
    const ImageDescriptor& image_;
    const Palette& palette_;
    const Area area_;
    const bool replicate_;
    std::uint32_t x_ = 0, row_ = 0;
    int pass_ = 0;
    bool decoded_any_ = false;
    bool finished_ = false;
};

// How drawing the image ended.
enum class Drawn {
    whole,        // every pixel
    cut,          // the file ends inside the image
    ended_early,  // its data ends (an end code, or the end of its sub-blocks) before its last pixel
    damaged,      // its data breaks the format
};

struct DrawResult {
    Drawn how;
    bool decoded_any = false;  // whether any index was decoded
    std::string damage;        // the reason, when damaged
};

DrawResult draw_image(FileBytes file, const ImageDescriptor& image, const GraphicControl& control,
                      const Palette& global, Image& canvas) {
    std::size_t at = image.after;
    Palette palette = global;
    if (image.local_table_entries != 0) {
        if (at + image.local_table_entries * 3 > file.size()) return {Drawn::cut, false, {}};
        palette = black_palette();
        read_colour_table(file, at, image.local_table_entries, palette);
        at += image.local_table_entries * 3;
    }
    if (control.transparent >= 0) palette[std::size_t(control.transparent) * 4 + 3] = 0;
    if (at >= file.size()) return {Drawn::cut, false, {}};
    const unsigned literal_width = file[at++];
    if (literal_width > 8)
        return {Drawn::damaged, false, "the LZW code size is " + std::to_string(literal_width) + " (at most 8)"};

    ImageDrawing drawing(canvas, image, palette, control.transparent < 0);
    // An image of no size, or wholly off the canvas, draws nothing: its data is only skipped.
    const GifDataResult data = drawing.nothing_to_draw() ? skip_gif_sub_blocks(file, at)
                                                         : decode_gif_lzw(file, at, literal_width, drawing);
    switch (data.end) {
    case GifDataEnd::complete:
        // Chromium takes data that stops short as an error: the image shows as far as it came.
        if (!drawing.nothing_to_draw() && !drawing.finished()) return {Drawn::ended_early, drawing.decoded_any(), {}};
        return {Drawn::whole, drawing.decoded_any(), {}};
    case GifDataEnd::truncated: return {Drawn::cut, drawing.decoded_any(), {}};
    case GifDataEnd::bad_code: break;
    }
    return {Drawn::damaged, drawing.decoded_any(),
            "the LZW data is damaged (code " + std::to_string(data.bad_code) + " is not in the table yet)"};
}

}  // namespace

void check_gif_head(FileBytes head, std::uint64_t) {
    if (head.size() < 6 || (std::memcmp(head.data(), "GIF87a", 6) != 0 && std::memcmp(head.data(), "GIF89a", 6) != 0))
        throw ImagingError("not a GIF file (no \"GIF87a\" or \"GIF89a\" signature)");
    if (head.size() < screen_descriptor_end) return;
    // The canvas that the images are drawn onto: the logical screen, or more when the first
    // image's descriptor lies in the head and reaches past it.
    std::size_t at = screen_descriptor_end + table_entries(head[10]) * 3;
    GraphicControl control;
    ImageDescriptor first;
    if (next_image(head, at, control, first) == Found::image) {
        check_canvas(canvas_for(head, first));
    } else if (le16(head, 6) != 0 && le16(head, 8) != 0) {
        // A screen of no size may yet be widened by its first image; the decoder checks that.
        check_canvas({le16(head, 6), le16(head, 8)});
    }
}

// The first image, as 8-bit RGBA on a canvas that starts transparent. A file cut short, or whose
// data is damaged, shows what was decoded up to there, as Chromium shows it; the rest of the
// canvas stays transparent. Only a file that gives no pixel at all is refused.
void decode_gif(FileBytes file, Image& out) {
    check_gif_head(file, file.size());
    if (file.size() < screen_descriptor_end) throw ImagingError("the file is truncated (in its header)");
    const std::size_t global_entries = table_entries(file[10]);
    std::size_t at = screen_descriptor_end + global_entries * 3;
    if (at > file.size()) throw ImagingError("the file is truncated (in its global colour table)");
    Palette global = black_palette();
    read_colour_table(file, screen_descriptor_end, global_entries, global);

    GraphicControl control;
    ImageDescriptor image;
    switch (next_image(file, at, control, image)) {
    case Found::image: break;
    case Found::trailer: throw ImagingError("the file holds no picture (no image before its end)");
    case Found::truncated: throw ImagingError("the file is truncated (before its first image)");
    case Found::unknown_block:
        throw ImagingError("the file is damaged (unknown block " + std::to_string(file[at]) +
                           " before its first image)");
    }
    const Screen canvas = canvas_for(file, image);
    check_canvas(canvas);
    out.allocate(canvas.width, canvas.height, PixelLayout::rgba8);
    std::memset(out.samples.data(), 0, out.byte_size());

    const DrawResult drawn = draw_image(file, image, control, global, out);
    if (drawn.how == Drawn::whole || drawn.decoded_any) return;
    if (drawn.how == Drawn::cut) throw ImagingError("the file is truncated (before the first pixel)");
    if (drawn.how == Drawn::ended_early) throw ImagingError("the first image's data ends before its first pixel");
    throw ImagingError(drawn.damage + " before the first pixel");
}

}  // namespace mosaiko
