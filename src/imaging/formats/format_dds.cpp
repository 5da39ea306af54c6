#include <squish.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"

namespace mosaiko {

namespace {

// "DDS " and the 124-byte header; a DX10 header of 20 bytes may follow.
constexpr std::size_t header_bytes = 128;
constexpr std::size_t dx10_header_bytes = 20;

constexpr std::uint32_t fourcc(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

// Pixel format flags.
constexpr std::uint32_t has_alpha_pixels = 0x1;
constexpr std::uint32_t has_fourcc = 0x4;
constexpr std::uint32_t is_rgb = 0x40;
constexpr std::uint32_t is_luminance = 0x20000;

// How the first level's pixels are stored: DXT blocks, or pixels whose channels sit under masks.
struct DdsLayout {
    int squish_flags = 0;  // non-zero for block compression
    std::uint32_t bits_per_pixel = 0;
    std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
};

std::string fourcc_text(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Grey under one mask, read into all three channels, with an alpha mask or none.
DdsLayout luminance_layout(std::uint32_t bits, std::uint32_t grey, std::uint32_t alpha) {
    return {0, bits, grey, grey, grey, alpha};
}

// Direct3D 9's format numbers that writers put where the FourCC goes for luminance formats, in
// place of the DDPF_LUMINANCE masks: sets `layout` and answers true, or answers false for any other code.
bool d3d9_luminance_layout(std::uint32_t code, DdsLayout& layout) {
    switch (code) {
    case 50: layout = luminance_layout(8, 0xFF, 0); return true;        // L8
    case 51: layout = luminance_layout(16, 0xFF, 0xFF00); return true;  // A8L8
    case 52: layout = luminance_layout(8, 0x0F, 0xF0); return true;     // A4L4
    case 81: layout = luminance_layout(16, 0xFFFF, 0); return true;     // L16
    default: return false;
    }
}

// The DXGI formats of a DX10 header that we read; the rest are refused.
DdsLayout dx10_layout(std::uint32_t dxgi_format) {
    DdsLayout layout;
    switch (dxgi_format) {
    case 71:
    case 72: layout.squish_flags = squish::kDxt1; break;  // BC1
    case 74:
    case 75: layout.squish_flags = squish::kDxt3; break;  // BC2
    case 77:
    case 78: layout.squish_flags = squish::kDxt5; break;  // BC3
    case 28:
    case 29:  // R8G8B8A8
        layout = {0, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
        break;
    case 87:
    case 91:  // B8G8R8A8
        layout = {0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        break;
    case 88:
    case 93:  // B8G8R8X8
        layout = {0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        break;
    // One channel, which Direct3D's own tools read and show as grey (what L8 and L16 became).
    case 61: layout = luminance_layout(8, 0xFF, 0); break;     // R8_UNORM
    case 56: layout = luminance_layout(16, 0xFFFF, 0); break;  // R16_UNORM
    default: throw ImagingError("DXGI format " + std::to_string(dxgi_format) + " is not supported");
    }
    return layout;
}

DdsLayout read_layout(FileBytes file, std::size_t& data_offset) {
    const std::uint32_t flags = le32(file, 80);
    DdsLayout layout;
    data_offset = header_bytes;
    if (flags & has_fourcc) {
        const std::uint32_t code = le32(file, 84);
        if (code == fourcc("DXT1")) {
            layout.squish_flags = squish::kDxt1;
        } else if (code == fourcc("DXT3")) {
            layout.squish_flags = squish::kDxt3;
        } else if (code == fourcc("DXT5")) {
            layout.squish_flags = squish::kDxt5;
        } else if (code == fourcc("DX10")) {
            if (file.size() < header_bytes + dx10_header_bytes) throw ImagingError("the DX10 header ends early");
            layout = dx10_layout(le32(file, header_bytes));
            data_offset = header_bytes + dx10_header_bytes;
        } else if (!d3d9_luminance_layout(code, layout)) {
            throw ImagingError("compression \"" + fourcc_text(code) + "\" is not supported (DXT1, DXT3 and DXT5 are)");
        }
        return layout;
    }
    if (!(flags & (is_rgb | is_luminance)))
        throw ImagingError("the pixel format is neither RGB, luminance nor DXT compressed");
    layout.bits_per_pixel = le32(file, 88);
    if (layout.bits_per_pixel == 0 || layout.bits_per_pixel > 32 || layout.bits_per_pixel % 8 != 0)
        throw ImagingError(std::to_string(layout.bits_per_pixel) + " bits a pixel is not supported");
    layout.red_mask = le32(file, 92);
    if (flags & is_luminance) {
        layout.green_mask = layout.blue_mask = layout.red_mask;
    } else {
        layout.green_mask = le32(file, 96);
        layout.blue_mask = le32(file, 100);
    }
    if (flags & has_alpha_pixels) layout.alpha_mask = le32(file, 104);
    // Old writers left A8L8 with the bit count of L8: its masks say 16 bits a pixel, and so do the
    // readers that take such files.
    if ((flags & is_luminance) && layout.bits_per_pixel == 8 && ((layout.red_mask | layout.alpha_mask) >> 8) != 0 &&
        ((layout.red_mask | layout.alpha_mask) >> 16) == 0)
        layout.bits_per_pixel = 16;
    if (layout.bits_per_pixel < 32) {
        const std::uint32_t pixel_bits = (std::uint32_t(1) << layout.bits_per_pixel) - 1;
        for (std::uint32_t mask : {layout.red_mask, layout.green_mask, layout.blue_mask, layout.alpha_mask})
            if (mask & ~pixel_bits) throw ImagingError("a channel mask reaches beyond the pixel's bits");
    }
    return layout;
}

// Scales the bits under one channel mask to 0 … 255, rounded to nearest.
struct ChannelMask {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    explicit ChannelMask(std::uint32_t m) : mask(m) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    std::uint8_t operator()(std::uint32_t pixel, std::uint8_t absent) const {
        if (mask == 0) return absent;
        const std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    }
};

void decode_masked(const std::uint8_t* in, const DdsLayout& layout, Image& out) {
    const ChannelMask red(layout.red_mask), green(layout.green_mask), blue(layout.blue_mask), alpha(layout.alpha_mask);
    const std::uint32_t pixel_bytes = layout.bits_per_pixel / 8;
    const bool with_alpha = layout.alpha_mask != 0;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::uint8_t* pixel = out.row(y);
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint32_t value = 0;
            for (std::uint32_t b = 0; b < pixel_bytes; ++b) value |= std::uint32_t(in[b]) << (8 * b);
            in += pixel_bytes;
            *pixel++ = red(value, 0);
            *pixel++ = green(value, 0);
            *pixel++ = blue(value, 0);
            if (with_alpha) *pixel++ = alpha(value, 255);
        }
    }
}

// Block by block rather than with squish::DecompressImage: that one runs an OpenMP team of its own
// for every picture, whose threads spin against the work pool's workers.
void decode_blocks(const std::uint8_t* blocks, int squish_flags, Image& out) {
    const std::size_t block_bytes = squish_flags == squish::kDxt1 ? 8 : 16;
    std::uint8_t decoded[16 * 4];
    for (std::uint32_t top = 0; top < out.height; top += 4) {
        const std::uint32_t rows = std::min<std::uint32_t>(4, out.height - top);
        for (std::uint32_t left = 0; left < out.width; left += 4, blocks += block_bytes) {
            squish::Decompress(decoded, blocks, squish_flags);
            const std::uint32_t columns = std::min<std::uint32_t>(4, out.width - left);
            for (std::uint32_t y = 0; y < rows; ++y)
                std::memcpy(out.row(top + y) + std::size_t(left) * 4, decoded + y * 16, columns * 4);
        }
    }
}

// What the header says: the first level's size, how its pixels are stored and where they start.
struct DdsHeader {
    std::uint32_t width = 0, height = 0;
    DdsLayout layout;
    std::size_t data_offset = 0;
    PixelLayout pixels = PixelLayout::rgb8;
};

DdsHeader read_header(FileBytes file) {
    if (file.size() < 4 || std::memcmp(file.data(), "DDS ", 4) != 0)
        throw ImagingError("not a DDS file (no magic \"DDS \")");
    if (file.size() < header_bytes) throw ImagingError("the header ends early");
    if (le32(file, 4) != 124) throw ImagingError("the header's size field is not 124");
    DdsHeader header;
    header.height = le32(file, 12);
    header.width = le32(file, 16);
    header.layout = read_layout(file, header.data_offset);
    const bool compressed = header.layout.squish_flags != 0;
    header.pixels = compressed || header.layout.alpha_mask != 0 ? PixelLayout::rgba8 : PixelLayout::rgb8;
    as_format_reason([&] { check_decoded_size(header.width, header.height, header.pixels); });
    return header;
}

}  // namespace

// The whole header, DX10 part included, lies within the head.
void check_dds_head(FileBytes head, std::uint64_t) { read_header(head); }

// The first (largest) level of the first surface: DXT1/3/5 blocks decoded by libsquish into
// 8-bit RGBA, uncompressed pixels into 8-bit RGB, or RGBA when they carry an alpha mask. Luminance
// (DDPF_LUMINANCE masks, D3D9's L8, A8L8, A4L4 and L16, DX10's R8 and R16) goes to all three
// channels; every channel is scaled from its mask's width to 0 … 255, rounded.
void decode_dds(FileBytes file, Image& out) {
    const DdsHeader header = read_header(file);
    const std::uint32_t width = header.width, height = header.height;
    const std::size_t data_offset = header.data_offset;
    const DdsLayout& layout = header.layout;
    const PixelLayout pixels = header.pixels;
    const bool compressed = layout.squish_flags != 0;

    std::uint64_t needed = 0;
    if (compressed) {
        const std::uint64_t block_bytes = layout.squish_flags == squish::kDxt1 ? 8 : 16;
        needed = (std::uint64_t(width) + 3) / 4 * ((std::uint64_t(height) + 3) / 4) * block_bytes;
    } else {
        needed = std::uint64_t(width) * height * (layout.bits_per_pixel / 8);
    }
    const std::uint64_t available = file.size() - data_offset;
    if (available < needed)
        throw ImagingError("the file holds " + std::to_string(available) + " bytes of pixel data where its " +
                           std::to_string(width) + "×" + std::to_string(height) + " header needs " +
                           std::to_string(needed));

    out.allocate(width, height, pixels);
    if (compressed)
        decode_blocks(file.data() + data_offset, layout.squish_flags, out);
    else
        decode_masked(file.data() + data_offset, layout, out);
}

}  // namespace mosaiko
