#include "imaging/formats/dib.h"

// Index of this file, in order (it runs past 300 lines):
// - windows_header: the header sizes Windows wrote
// - compression_of
// - read_masks: the masks of 16- and 32-bit pixels
// - read_dib_header
// - decode_rows: uncompressed rows
// - decode_runs: run-length coded pixels (8- and 4-bit indices, OS/2's 24-bit colours)
// - every_pixel_opaque
// - drop_alpha: RGBA samples without transparency become RGB, in place (each pixel moves to a lower address)
// - decode_dib

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "imaging/formats/byte_order.h"

namespace mosaiko {

namespace {

// The header sizes Windows wrote: BITMAPINFOHEADER (40), its versions with colour masks (52:
// red, green, blue; 56: and alpha), BITMAPV4HEADER (108) and BITMAPV5HEADER (124). Any other size
// from 16 to 64 is OS/2 2.x's header, which is Windows' 40 bytes cut short or followed by fields
// of OS/2's own; 12 is OS/2 1.x's (and Windows 2's) BITMAPCOREHEADER.
bool windows_header(std::uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }

constexpr std::uint32_t core_header_bytes = 12;

DibCompression compression_of(std::uint32_t code, std::uint32_t& bits) {
    switch (code) {
    case 0: return DibCompression::none;
    case 1:
        // Some writers give a run-length coded bitmap a lower depth than its runs use; the
        // compression decides, as in browsers.
        if (bits == 0 || bits > 8)
            throw ImagingError("8-bit run-length coding with " + std::to_string(bits) + " bits a pixel");
        bits = 8;
        return DibCompression::rle8;
    case 2:
        if (bits == 0 || bits > 4)
            throw ImagingError("4-bit run-length coding with " + std::to_string(bits) + " bits a pixel");
        bits = 4;
        return DibCompression::rle4;
    case 3:
        // OS/2 2.x uses the code of Windows' bit fields for its Huffman-coded 1-bit bitmaps.
        if (bits == 1)
            throw ImagingError("Huffman-coded OS/2 bitmaps are not supported (browsers do not show them either)");
        return DibCompression::bit_fields;
    case 4:
        // OS/2 2.x's 24-bit run-length coding shares its code with Windows' embedded JPEG.
        if (bits == 24) return DibCompression::rle24;
        throw ImagingError("bitmaps holding a JPEG picture are not supported (browsers do not show them either)");
    case 5: throw ImagingError("bitmaps holding a PNG picture are not supported (browsers do not show them either)");
    case 6: return DibCompression::bit_fields;  // BI_ALPHABITFIELDS: four masks follow a 40-byte header
    default: throw ImagingError("unknown compression " + std::to_string(code));
    }
}

// The masks of 16- and 32-bit pixels: given after the header (40 bytes and less) or in it (52 and
// more), else the defaults of their depth.
std::size_t read_masks(FileBytes dib, std::uint32_t compression_code, DibContainer container, DibHeader& header) {
    const std::uint32_t size = header.header_size;
    if (header.compression == DibCompression::bit_fields) {
        if (header.bits != 16 && header.bits != 32)
            throw ImagingError("colour masks with " + std::to_string(header.bits) +
                               " bits a pixel (only 16 and 32 have them)");
        const std::size_t start = size >= 52 ? 40 : size;
        const std::size_t count = compression_code == 6 || size >= 56 ? 4 : 3;
        const std::size_t end = std::max<std::size_t>(size, start + 4 * count);
        if (dib.size() < end) throw ImagingError("the file is truncated (in the colour masks)");
        for (std::size_t i = 0; i < count; ++i) header.masks[i] = le32(dib, start + 4 * i);
        if (header.bits == 16)
            for (std::uint32_t& mask : header.masks) mask &= 0xFFFF;
        return end;
    }
    if (header.bits == 16) {
        header.masks[0] = 0x7C00, header.masks[1] = 0x03E0, header.masks[2] = 0x001F;  // 5 bits each
    } else if (header.bits == 32) {
        header.masks[0] = 0xFF0000, header.masks[1] = 0x00FF00, header.masks[2] = 0x0000FF;
    } else {
        return size;
    }
    // The fourth byte of a plain 32-bit pixel is alpha only where browsers take it so. Chromium
    // and Firefox both ignore it in files with a 40-byte header (many such files hold 0 there, or
    // other values yet are meant to be opaque), and take it in icons, whose 32-bit entries carry
    // their transparency there. A V4 or V5 header names an alpha mask of its own, which Chromium
    // honours whatever the compression (Firefox only with bit fields): its maker said where alpha
    // is, so it is taken. Pixels whose alpha is 0 throughout count as opaque (decode_dib).
    if (size >= 108) {
        header.masks[3] = le32(dib, 52);
        if (header.bits == 16) header.masks[3] &= 0xFFFF;
    } else if (container == DibContainer::icon && header.bits == 32) {
        header.masks[3] = 0xFF000000u;
    }
    return size;
}

}  // namespace

DibHeader read_dib_header(FileBytes dib, DibContainer container) {
    if (dib.size() < 4) throw ImagingError("the file is truncated (in the header)");
    DibHeader header;
    header.header_size = le32(dib, 0);
    const std::uint32_t size = header.header_size;
    const bool core = size == core_header_bytes;
    if (!core && !(size >= 16 && size <= 64) && size != 108 && size != 124)
        throw ImagingError("unsupported header size " + std::to_string(size) +
                           " (known sizes: 12, 16 to 64, 108 and 124 bytes)");
    if (dib.size() < size) throw ImagingError("the file is truncated (in the header)");

    std::uint32_t compression_code = 0;
    if (core) {
        // OS/2 1.x: 16-bit unsigned sizes, rows always from the bottom, 3-byte palette entries.
        header.width = le16(dib, 4);
        header.height = le16(dib, 6);
        header.bits = le16(dib, 10);
        header.palette_entry_bytes = 3;
    } else {
        const auto width = static_cast<std::int32_t>(le32(dib, 4));
        std::int64_t height = static_cast<std::int32_t>(le32(dib, 8));
        header.bits = le16(dib, 14);
        if (size >= 20) compression_code = le32(dib, 16);
        if (size >= 36) header.colours_used = le32(dib, 32);
        if (width <= 0) throw ImagingError("the bitmap width " + std::to_string(width) + " is not positive");
        header.top_down = height < 0;
        if (height < 0) height = -height;
        // An icon's header counts the rows of its AND mask too.
        if (container == DibContainer::icon) height /= 2;
        header.width = static_cast<std::uint32_t>(width);
        header.height = static_cast<std::uint32_t>(height);
    }
    if (!windows_header(size) && compression_code == 3 && header.bits != 1)
        throw ImagingError("colour masks in an OS/2 header (" + std::to_string(size) + " bytes)");
    header.compression = compression_of(compression_code, header.bits);
    const std::uint32_t bits = header.bits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw ImagingError(std::to_string(bits) + " bits a pixel is not supported");
    header.palette_offset = read_masks(dib, compression_code, container, header);

    if (bits <= 8) {
        // A count past what the depth can index is taken as the depth's, as Chromium takes it: an
        // icon's pixels, and a file's whose offset is 0, follow that many entries.
        const std::uint32_t most = std::uint32_t(1) << bits;
        header.stored_colours = core || header.colours_used == 0 || header.colours_used > most ? most
                                                                                               : header.colours_used;
    } else {
        header.stored_colours = header.colours_used;  // a palette for other displays, skipped
    }
    const bool runs = header.compression == DibCompression::rle8 || header.compression == DibCompression::rle4 ||
                      header.compression == DibCompression::rle24;
    header.layout = header.masks[3] != 0 || runs || container == DibContainer::icon ? PixelLayout::rgba8
                                                                                    : PixelLayout::rgb8;
    return header;
}

std::uint64_t dib_pixel_bytes(const DibHeader& header) {
    return (std::uint64_t(header.width) * header.bits + 31) / 32 * 4 * header.height;
}

namespace {

using Palette = std::uint8_t[256][3];

// One colour mask of 16- and 32-bit pixels, read as browsers read it: a mask narrower than 8
// bits is scaled to 0…255 with rounding (a 5-bit 3 is 25), as Chromium's tables do; of a wider
// one the top 8 bits are taken (a 10-bit 1023 is 255, 512 is 128).
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;     // to the mask's lowest bit
    unsigned drop = 0;      // the low bits beyond 8 of a wide mask
    std::uint32_t top = 0;  // the largest value the mask holds, shifted down; 0 for no mask

    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        shift = static_cast<unsigned>(std::countr_zero(mask));
        const unsigned width = static_cast<unsigned>(std::bit_width(mask >> shift));
        if (width > 8) drop = width - 8;
        top = (mask >> shift) >> drop;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t value = ((pixel & mask) >> shift) >> drop;
        if (top >= 255 || top == 0) return static_cast<std::uint8_t>(value);
        return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
};

// Writes pixels into a row of `out`, 3 or 4 samples each.
struct RowWriter {
    std::uint8_t* at;
    std::size_t channels;
    void put(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        at[0] = r, at[1] = g, at[2] = b;
        if (channels == 4) at[3] = a;
        at += channels;
    }
};

// The picture's row that stored row `stored` (counted from the first in the file) becomes.
std::uint32_t picture_row(const DibHeader& header, std::uint32_t stored) {
    return header.top_down ? stored : header.height - 1 - stored;
}

// Uncompressed rows; returns whether any pixel had alpha other than 0.
bool decode_rows(FileBytes dib, const DibHeader& header, std::uint64_t pixels_at, const Palette& palette, Image& out) {
    const std::size_t stride = static_cast<std::size_t>((std::uint64_t(header.width) * header.bits + 31) / 32 * 4);
    const std::size_t channels = channels_of(out.layout);
    const std::uint32_t bits = header.bits;
    const Channel red(header.masks[0]), green(header.masks[1]), blue(header.masks[2]), alpha(header.masks[3]);
    bool nonzero_alpha = false;
    for (std::uint32_t stored = 0; stored < header.height; ++stored) {
        const std::uint8_t* in = dib.data() + pixels_at + std::size_t(stored) * stride;
        RowWriter row{out.row(picture_row(header, stored)), channels};
        if (bits <= 8) {
            const unsigned index_mask = (1u << bits) - 1;
            for (std::size_t x = 0; x < header.width; ++x) {
                const std::size_t bit = x * bits;
                const std::uint8_t* colour = palette[(in[bit / 8] >> (8 - bits - bit % 8)) & index_mask];
                row.put(colour[0], colour[1], colour[2]);
            }
        } else if (bits == 24) {
            for (std::size_t x = 0; x < header.width; ++x, in += 3) row.put(in[2], in[1], in[0]);
        } else {
            for (std::size_t x = 0; x < header.width; ++x) {
                const std::uint32_t pixel = bits == 16 ? le16(dib, in - dib.data() + 2 * x)
                                                       : le32(dib, in - dib.data() + 4 * x);
                const std::uint8_t a = alpha.top != 0 ? alpha(pixel) : 255;
                nonzero_alpha = nonzero_alpha || a != 0;
                row.put(red(pixel), green(pixel), blue(pixel), a);
            }
        }
    }
    return nonzero_alpha;
}

// A walk through run-length coded pixels: where the codes are read, and where the next pixel goes.
struct RunWalk {
    FileBytes dib;
    const DibHeader& header;
    const Palette& palette;
    Image* out;
    std::size_t at;
    std::uint32_t x = 0, stored = 0;

    static ImagingError truncated() {
        return ImagingError("the file is truncated (the run-length data ends before the picture does)");
    }
    std::size_t left() const { return dib.size() - at; }

    void put(const std::uint8_t* rgb) {
        if (out != nullptr && x < header.width) {
            std::uint8_t* pixel = out->row(picture_row(header, stored)) + std::size_t(x) * 4;
            pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = 255;
        }
        ++x;
    }

    // `count` pixels of one value: a colour (OS/2's 24 bits) or two alternating indices (RLE4's
    // nibbles, high first), or one index.
    void run(unsigned count, unsigned code) {
        if (header.compression == DibCompression::rle24) {
            if (left() < 2) throw truncated();
            const std::uint8_t rgb[3] = {dib[at + 1], dib[at], static_cast<std::uint8_t>(code)};
            at += 2;
            for (unsigned i = 0; i < count && x < header.width; ++i) put(rgb);
            return;
        }
        const unsigned first = header.compression == DibCompression::rle4 ? code >> 4 : code;
        const unsigned second = header.compression == DibCompression::rle4 ? code & 15 : code;
        for (unsigned i = 0; i < count && x < header.width; ++i) put(palette[i % 2 ? second : first]);
    }

    // Right and down by the next two bytes. Chromium refuses a move off the picture, which also
    // keeps a few bytes of moves from standing for a picture of hundreds of megabytes.
    void move() {
        if (left() < 2) throw truncated();
        if (std::uint64_t(x) + dib[at] > header.width || std::uint64_t(stored) + dib[at + 1] >= header.height)
            throw ImagingError("a run-length move leads off the picture");
        x += dib[at];
        stored += dib[at + 1];
        at += 2;
    }

    // `count` literal pixels, padded to an even number of bytes.
    void literal(unsigned count) {
        const std::size_t bytes = header.compression == DibCompression::rle24  ? 3 * std::size_t(count)
                                  : header.compression == DibCompression::rle4 ? (count + 1) / 2
                                                                               : count;
        const std::size_t padded = bytes + bytes % 2;
        if (left() < padded) throw truncated();
        for (unsigned i = 0; i < count && x < header.width; ++i) {
            if (header.compression == DibCompression::rle24) {
                const std::uint8_t* bgr = dib.data() + at + 3 * i;
                const std::uint8_t rgb[3] = {bgr[2], bgr[1], bgr[0]};
                put(rgb);
            } else if (header.compression == DibCompression::rle4) {
                const unsigned byte = dib[at + i / 2];
                put(palette[i % 2 ? byte & 15 : byte >> 4]);
            } else {
                put(palette[dib[at + i]]);
            }
        }
        at += padded;
    }
};

// Run-length coded pixels (8- and 4-bit indices, OS/2's 24-bit colours): runs of one value,
// stretches of literal pixels, and codes that end a row, end the picture, or move right and down.
// Pixels that no code reaches stay transparent (the picture starts out so), as browsers show them.
// A row's pixels past its width are dropped. Without `out` the codes are only walked, so that data
// cut short is refused before a picture of up to 512 MiB is allocated for a file of a few bytes.
void decode_runs(FileBytes dib, const DibHeader& header, std::uint64_t pixels_at, const Palette& palette, Image* out) {
    if (out != nullptr) std::memset(out->samples.data(), 0, out->byte_size());
    RunWalk walk{dib, header, palette, out, static_cast<std::size_t>(pixels_at)};
    while (walk.stored < header.height) {
        if (walk.left() < 2) {
            // A file whose last row is complete needs no end code.
            if (walk.stored + 1 == header.height && walk.x >= header.width) return;
            throw RunWalk::truncated();
        }
        const unsigned count = dib[walk.at], code = dib[walk.at + 1];
        walk.at += 2;
        if (count != 0) {
            walk.run(count, code);
        } else if (code == 0) {  // end of the row
            walk.x = 0;
            ++walk.stored;
        } else if (code == 1) {  // end of the picture
            return;
        } else if (code == 2) {
            walk.move();
        } else {
            walk.literal(code);
        }
    }
}

bool every_pixel_opaque(const Image& image) {
    const std::uint8_t* sample = image.samples.data();
    for (std::size_t i = 3; i < image.byte_size(); i += 4)
        if (sample[i] != 255) return false;
    return true;
}

// RGBA samples without transparency become RGB, in place (each pixel moves to a lower address).
void drop_alpha(Image& image) {
    std::uint8_t* sample = image.samples.data();
    const std::size_t pixels = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < pixels; ++i) std::memmove(sample + 3 * i, sample + 4 * i, 3);
    image.layout = PixelLayout::rgb8;
    image.samples.resize_uninitialised(image.byte_size());
}

}  // namespace

DibDecoded decode_dib(FileBytes dib, const DibHeader& header, std::uint64_t pixels_at, DibContainer container,
                      Image& out) {
    // The palette is the header's count of entries wherever the pixels begin: Chromium reads it
    // whole even when the pixels' offset points inside it (some writers count a shorter palette
    // than they store), and takes the pixels from that offset all the same. Entries past the end
    // of the file, and indices past the count, are opaque black, never memory.
    Palette palette = {};
    if (header.bits <= 8 && dib.size() > header.palette_offset) {
        const std::uint64_t room = (dib.size() - header.palette_offset) / header.palette_entry_bytes;
        const std::uint64_t count =
            std::min<std::uint64_t>({header.stored_colours, room, std::uint64_t(1) << header.bits});
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* bgr = dib.data() + header.palette_offset + i * header.palette_entry_bytes;
            palette[i][0] = bgr[2], palette[i][1] = bgr[1], palette[i][2] = bgr[0];
        }
    }
    DibDecoded result;
    if (header.compression == DibCompression::none || header.compression == DibCompression::bit_fields) {
        out.allocate(header.width, header.height, header.layout);
        const bool nonzero_alpha = decode_rows(dib, header, pixels_at, palette, out);
        result.alpha_used = header.masks[3] != 0 && nonzero_alpha;
        if (header.masks[3] != 0 && !nonzero_alpha && container == DibContainer::file) {
            // Alpha 0 throughout is an alpha channel nobody filled in: browsers show such files
            // opaque rather than not at all.
            for (std::size_t i = 3; i < out.byte_size(); i += 4) out.samples.data()[i] = 255;
        }
    } else {
        decode_runs(dib, header, pixels_at, palette, nullptr);
        out.allocate(header.width, header.height, header.layout);
        decode_runs(dib, header, pixels_at, palette, &out);
    }
    if (container == DibContainer::file && out.layout == PixelLayout::rgba8 && every_pixel_opaque(out)) drop_alpha(out);
    return result;
}

}  // namespace mosaiko
