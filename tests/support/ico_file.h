#pragma once

// Icon files built byte by byte, for the reader's tests and the command line's: bitmap entries of
// any depth and the directory that lists them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mosaiko::test {

// A bitmap icon entry: `value` gives a palette index (1 to 8 bits) or 0xAARRGGBB (16 to 32 bits)
// for each pixel, counted from the top; `transparent` sets the AND mask.
struct Dib {
    using Colour = std::array<std::uint8_t, 3>;  // red, green, blue
    std::uint32_t width, height;
    int bits;
    std::vector<Colour> palette;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> value;
    std::function<bool(std::uint32_t, std::uint32_t)> transparent = [](std::uint32_t, std::uint32_t) { return false; };
    std::uint32_t compression = 0;
};

// The entry's bytes: its header, palette, pixel rows and AND mask, rows from the bottom.
std::string dib_bytes(const Dib& dib);

// A size × size entry of one colour: 0xAARRGGBB from 16 bits up, else a palette of that colour's
// RGB alone.
Dib solid_dib(std::uint32_t size, int bits, std::uint32_t colour);

// An icon file holding `entries` in this order; the directory's own size fields are left at 0
// (which means 256), as the reader goes by each picture's own header.
std::string ico_file(const std::vector<std::string>& entries);

}  // namespace mosaiko::test
