/*
 * Builds icon files in memory: a picture description becomes the bytes of a bitmap entry, and
 * finished entries are put behind a directory that gives their sizes and offsets. The directory
 * step takes entries as plain byte strings and does not look into them, so a test may hand it
 * bytes of any kind.
 */
#include "support/ico_file.h"

#include "support/bytes.h"

namespace mosaiko::test {

std::string dib_bytes(const Dib& dib) {
    // The height is doubled because it counts the colour rows and the AND mask's rows together.
    std::string out = le32(40) + le32(dib.width) + le32(2 * dib.height) + le16(1) + le16(dib.bits) +
                      le32(dib.compression) + le32(0) + le32(0) + le32(0) + le32(dib.palette.size()) + le32(0);
    for (const Dib::Colour& c : dib.palette) out += {char(c[2]), char(c[1]), char(c[0]), '\0'};
    // Rows fill whole 4-byte units: 3 pixels of 24 bits make 72 bits, and (72 + 31) / 32 * 4 gives
    // 12 bytes.
    const std::size_t stride = (dib.width * dib.bits + 31) / 32 * 4;
    for (std::uint32_t row = dib.height; row-- > 0;) {  // rows from the bottom
        std::string line(stride, '\0');
        for (std::uint32_t x = 0; x < dib.width; ++x) {
            const std::uint32_t v = dib.value(x, row);
            if (dib.bits >= 16) {
                const std::size_t bytes = dib.bits / 8;
                for (std::size_t b = 0; b < bytes; ++b) line[x * bytes + b] = char(v >> (8 * b) & 0xFF);
            } else {
                const std::size_t bit = std::size_t(x) * dib.bits;
                // The leftmost pixel takes the highest bits: at 4 bits, pixel 1 starts at bit 4
                // and shifts by 8 - 4 - 4 = 0. A value wider than the depth would spill into its
                // neighbours.
                line[bit / 8] = char(std::uint8_t(line[bit / 8]) | v << (8 - dib.bits - bit % 8));
            }
        }
        out += line;
    }
    const std::size_t mask_stride = (dib.width + 31) / 32 * 4;
    for (std::uint32_t row = dib.height; row-- > 0;) {
        std::string line(mask_stride, '\0');
        for (std::uint32_t x = 0; x < dib.width; ++x)
            if (dib.transparent(x, row)) line[x / 8] = char(std::uint8_t(line[x / 8]) | 0x80 >> (x % 8));
        out += line;
    }
    return out;
}

Dib solid_dib(std::uint32_t size, int bits, std::uint32_t colour) {
    if (bits > 8) return Dib{size, size, bits, {}, [=](std::uint32_t, std::uint32_t) { return colour; }};
    return Dib{size,
               size,
               bits,
               {Dib::Colour{std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)}},
               [](std::uint32_t, std::uint32_t) { return 0u; }};
}

std::string ico_file(const std::vector<std::string>& entries) {
    std::string out = le16(0) + le16(1) + le16(entries.size());
    // Pictures follow the whole directory: with two entries the first lies at 6 + 32 = 38.
    std::size_t offset = 6 + 16 * entries.size();
    for (const std::string& entry : entries) {
        out += std::string(4, '\0') + le16(1) + le16(0) + le32(entry.size()) + le32(offset);
        offset += entry.size();
    }
    for (const std::string& entry : entries) out += entry;
    return out;
}

}  // namespace mosaiko::test
