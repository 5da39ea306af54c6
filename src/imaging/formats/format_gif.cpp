#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/stb_decode.h"

namespace mosaiko {

namespace {

struct FrameRect {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// Skips a chain of data sub-blocks (length byte, data) up to its empty terminator.
std::size_t skip_sub_blocks(FileBytes file, std::size_t at) {
    for (;;) {
        if (at >= file.size()) throw ImagingError("the file is truncated");
        const std::size_t length = file[at++];
        if (length == 0) return at;
        at += length;
    }
}

// Walks the blocks up to the end of the first frame's data, so that a cut or malformed file is
// refused (stb_image would read missing bytes as zeros), and returns where that frame lies.
FrameRect first_frame(FileBytes file) {
    if (file.size() < 13) throw ImagingError("the file is truncated");
    std::size_t at = 13;
    if (file[10] & 0x80) at += 3u << ((file[10] & 7) + 1);  // global colour table
    for (;;) {
        if (at >= file.size()) throw ImagingError("the file is truncated");
        const std::uint8_t block = file[at++];
        if (block == 0x21) {  // extension: label, then sub-blocks
            at = skip_sub_blocks(file, at + 1);
        } else if (block == 0x2C) {
            if (at + 9 > file.size()) throw ImagingError("the file is truncated");
            FrameRect rect{le16(file, at), le16(file, at + 2), le16(file, at + 4), le16(file, at + 6)};
            const std::uint8_t flags = file[at + 8];
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);  // local colour table
            skip_sub_blocks(file, at + 1);                   // after the LZW code size
            return rect;
        } else if (block == 0x3B) {
            throw ImagingError("the file holds no frame");
        } else {
            throw ImagingError("corrupt file (unknown block " + std::to_string(block) + ")");
        }
    }
}

}  // namespace

void check_gif_head(FileBytes head, std::uint64_t) {
    if (head.size() < 6 || (std::memcmp(head.data(), "GIF87a", 6) != 0 && std::memcmp(head.data(), "GIF89a", 6) != 0))
        throw ImagingError("not a GIF file (no \"GIF87a\" or \"GIF89a\" signature)");
    // The logical screen, the canvas that every frame is decoded onto. stb_image holds three
    // canvases while it decodes: the picture (RGBA), the background (RGBA) and which pixels a
    // frame has drawn (one byte).
    if (head.size() >= 10) check_working_size(le16(head, 6), le16(head, 8), 4 + 4 + 1, "three canvases");
}

// The first frame only, as 8-bit RGBA on the full canvas. Whatever the frame leaves uncovered is
// 0 in all four channels; stb_image paints it with the background colour, so it is cleared here.
void decode_gif(FileBytes file, Image& out) {
    check_gif_head(file, file.size());
    decode_with_stb(file, out, true, [](FileBytes whole) { first_frame(whole); });
    const FrameRect frame = first_frame(file);
    const std::uint32_t left = std::min(frame.left, out.width), right = std::min(frame.left + frame.width, out.width);
    const std::uint32_t top = std::min(frame.top, out.height), bottom = std::min(frame.top + frame.height, out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.row(y);
        if (y < top || y >= bottom || left >= right) {
            std::memset(row, 0, out.row_bytes());
            continue;
        }
        std::memset(row, 0, std::size_t(left) * 4);
        std::memset(row + std::size_t(right) * 4, 0, std::size_t(out.width - right) * 4);
    }
}

}  // namespace mosaiko
