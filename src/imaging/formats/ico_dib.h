#pragma once

// The DIB entries of icon files: a BMP picture without its file header, twice as tall as the
// picture (colour data, then a 1-bit transparency mask). Its header and pixels are read by the
// BMP reader's bitmap code (dib.h); this adds the icon's own rules and the mask, and is kept apart
// from format_ico.cpp, which reads the directory and hands PNG entries to the PNG decoder.

#include "imaging/formats/formats.h"

namespace mosaiko {

// The size and bit depth that a DIB icon entry's header declares; the height is the picture's,
// half of the header's doubled one.
struct DibSummary {
    std::uint32_t width = 0;           // in pixels
    std::uint32_t height = 0;          // in pixels, the mask not counted
    std::uint32_t bits_per_pixel = 0;  // 1, 2, 4, 8, 16, 24 or 32 in a valid entry
};

// Reads the BITMAPINFOHEADER at the start of `entry`; throws ImagingError when it is cut short
// or describes no picture.
DibSummary read_dib_summary(FileBytes entry);

// Decodes a DIB icon entry (1, 2, 4, 8, 16, 24 or 32 bits a pixel, uncompressed) into 8-bit RGBA.
// `entry` may run on past the picture (to the end of the file): its header says how far it goes.
// 32-bit entries (and bit fields with an alpha mask) carry their own alpha; where they carry none,
// or only 0, the AND mask after the colour data gives the transparency.
void decode_dib_entry(FileBytes entry, Image& out);

}  // namespace mosaiko
