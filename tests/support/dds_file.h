#pragma once

// DDS files built byte by byte, for the reader's tests and the command line's: a header, its
// pixel format and whatever data the test gives.

#include <cstdint>
#include <string>

namespace mosaiko::test {

namespace dds {

// The pixel format's flags.
inline constexpr std::uint32_t alpha_pixels = 0x1, fourcc = 0x4, rgb = 0x40, luminance = 0x20000;

struct PixelFormat {
    std::uint32_t flags = 0;
    std::string code = std::string(4, '\0');
    std::uint32_t bits = 0, red = 0, green = 0, blue = 0, alpha = 0;
};

// Blocks under a FourCC ("DXT1", "DXT5", "DX10" …).
inline PixelFormat compressed(const char* code) { return {fourcc, code}; }

// A DXT colour block: two RGB565 end points and 2-bit indices, a byte per row, pixel 0 lowest.
std::string colour_block(std::uint16_t c0, std::uint16_t c1, std::string rows = std::string(4, '\0'));

inline constexpr std::uint16_t red565 = 0xF800, green565 = 0x07E0, blue565 = 0x001F;

}  // namespace dds

// A one-level texture of width × height in `format`, with `data` after the header as it is (the
// header does not have to agree with it).
std::string dds_file(std::uint32_t width, std::uint32_t height, const dds::PixelFormat& format,
                     const std::string& data);

}  // namespace mosaiko::test
