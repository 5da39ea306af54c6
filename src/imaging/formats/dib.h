#pragma once

// The device-independent bitmap that BMP files and the bitmap entries of icons hold: an info
// header of any kind Windows or OS/2 wrote, colour masks, a palette and the pixel rows, plain or
// run-length coded. One reader serves both, so that an icon's bitmap is read as the same bitmap
// in a .bmp file would be; format_bmp.cpp adds the file header, ico_dib.cpp the icon's own rules
// (doubled height, AND mask). Written here rather than left to stb_image, which refuses top-down
// files, run-length coding, gaps before the pixels and most header kinds, and leaves palette
// entries that the file does not supply unwritten.

#include <cstdint>

#include "imaging/formats/formats.h"

namespace mosaiko {

enum class DibCompression { none, rle8, rle4, rle24, bit_fields };

// The two places where a bitmap differs from an icon entry: an icon's header counts the AND mask's
// rows in its height, and the fourth byte of an icon's 32-bit pixels is alpha.
enum class DibContainer { file, icon };

// What the info header (and the masks after it) say, checked as far as the header goes.
struct DibHeader {
    std::uint32_t header_size = 0;  // 12 (OS/2 1.x), 16 to 64 (Windows 40, 52, 56; OS/2 2.x), 108, 124
    std::uint32_t width = 0;        // in pixels, above 0
    std::uint32_t height = 0;       // in pixels (an icon's mask rows not counted); 0 is refused later
    bool top_down = false;          // rows stored from the top (a negative height)
    std::uint32_t bits = 0;         // a pixel: 1, 2, 4, 8, 16, 24 or 32
    DibCompression compression = DibCompression::none;
    std::uint32_t masks[4] = {};             // red, green, blue, alpha of 16- and 32-bit pixels; alpha 0: none
    std::size_t palette_offset = 0;          // from the start of the header: after the header and any masks
    std::uint32_t palette_entry_bytes = 4;   // 3 in OS/2 1.x files
    std::uint64_t stored_colours = 0;        // the palette entries the header says are stored
    std::uint32_t colours_used = 0;          // the header's own count (0: all the depth allows)
    PixelLayout layout = PixelLayout::rgb8;  // what decode_dib allocates: RGBA with alpha, runs or in icons
};

// Reads the header at the start of `dib`; throws ImagingError when it is cut short, of a kind no
// browser shows (embedded JPEG or PNG, OS/2 Huffman coding) or inconsistent.
DibHeader read_dib_header(FileBytes dib, DibContainer container);

// The bytes the rows of an uncompressed bitmap take, each padded to 4 bytes.
std::uint64_t dib_pixel_bytes(const DibHeader& header);

struct DibDecoded {
    bool alpha_used = false;  // the pixels' own alpha gave the picture's transparency
};

// Decodes the pixels at `pixels_at` (from the start of `dib`) into `out`, in header.layout. The
// palette is the header's count of entries after the masks, even where `pixels_at` lies inside
// it: entries the file ends before, and indices past the count, are opaque black. Uncompressed rows must all be there
// (the caller checks dib_pixel_bytes, naming its own offsets); run-length data is read until its
// end code or its last row, and pixels it skips stay transparent. In a file, alpha that is 0 in
// every pixel is taken as no alpha, as browsers do, and a picture without transparency comes out
// as RGB; in an icon the picture stays RGBA and the caller applies the AND mask unless alpha_used.
DibDecoded decode_dib(FileBytes dib, const DibHeader& header, std::uint64_t pixels_at, DibContainer container,
                      Image& out);

}  // namespace mosaiko
