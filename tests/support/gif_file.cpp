/*
 * Writes GIF files into a string: header and global table, then for each image an optional control
 * block, its descriptor, its own table and its pixels. The indices pass through lzw_encode, which
 * packs codes with BitWriter, and sub_blocks, which cuts the result into the chunks GIF stores.
 * Interlacing sets a flag without reordering the indices, so the caller gives rows in stored
 * order.
 */
#include "support/gif_file.h"

#include <algorithm>

#include "support/bytes.h"

namespace mosaiko::test {

namespace {

class BitWriter {
public:
    // Codes are packed from the lowest bit up, and fewer than 8 bits stay held between calls, so a
    // 12-bit code fits easily. After 4 and 1 at width 3, 0x0C is held in 6 bits; adding 5 makes
    // 0x14C, which sends out 0x4C and keeps one bit.
    void put(unsigned code, unsigned width) {
        bits_ |= std::uint32_t(code) << held_;
        held_ += width;
        while (held_ >= 8) {
            bytes_ += char(bits_ & 0xFF);
            bits_ >>= 8;
            held_ -= 8;
        }
    }
    std::string finish() {
        if (held_ > 0) bytes_ += char(bits_ & 0xFF);
        return bytes_;
    }

private:
    std::string bytes_;
    std::uint32_t bits_ = 0;
    unsigned held_ = 0;
};

// A GIF LZW encoder. Codes are written as wide as a decoder expects them, which it knows by
// following the decoder's table alongside its own (the decoder adds each entry one code later).
std::string lzw_encode(const std::vector<std::uint8_t>& indices, unsigned literal_width, const LzwStyle& style) {
    // A literal width of 2 makes clear 4, end 5, the first free code 6 and the starting width 3.
    const unsigned clear = 1u << literal_width, end = clear + 1;
    std::vector<int> table(4096 * 256);  // [prefix * 256 + index]: the code of prefix + index, or -1
    unsigned next = 0, width = 0, decoder_next = 0;
    bool decoder_has_previous = false;
    BitWriter bits;
    const auto reset = [&] {
        std::fill(table.begin(), table.end(), -1);
        next = end + 1;
        width = literal_width + 1;
        decoder_next = end + 1;
        decoder_has_previous = false;
    };
    const auto emit = [&](unsigned code) {
        bits.put(code, width);
        if (code == clear) return reset();
        // The first code after a reset adds nothing to a decoder's table. From 6 at width 3, the
        // second code makes it 7 and the third 8, so the fourth is written 4 bits wide.
        if (decoder_has_previous && decoder_next < 4096) {
            ++decoder_next;
            if (decoder_next == (1u << width) && width < 12) ++width;
        }
        decoder_has_previous = true;
    };
    reset();
    if (style.uncompressed) {
        // Before the decoder's table would reach the next code width.
        const unsigned clear_every = std::min(100u, (1u << (literal_width + 1)) - end - 1);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (i % clear_every == 0 && (i > 0 || style.clear_first)) emit(clear);
            emit(indices[i]);
        }
        if (style.end_code) bits.put(end, width);
        return bits.finish();
    }
    if (style.clear_first) bits.put(clear, width);
    int prefix = -1;
    for (const std::uint8_t index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        // A run already in the table grows by one index and nothing is written yet. Four 1s at
        // literal width 2 become the codes 1, 6 and 1.
        if (table[prefix * 256 + index] >= 0) {
            prefix = table[prefix * 256 + index];
            continue;
        }
        emit(unsigned(prefix));
        // A full table stays in use as it is unless the style asks for a clear.
        if (next < 4096) {
            table[prefix * 256 + index] = int(next++);
        } else if (style.clear_when_full) {
            emit(clear);
        }
        prefix = index;
    }
    if (prefix >= 0) emit(unsigned(prefix));
    if (style.end_code) bits.put(end, width);
    return bits.finish();
}

std::string sub_blocks(const std::string& data, bool terminator) {
    std::string out;
    // 300 bytes become blocks of 255 and 45, each led by its length in one byte.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        out += char(block.size()) + block;
    }
    return terminator ? out + '\0' : out;
}

// The flag bits for a colour table of `size` entries (a power of two, 2 to 256), and its bits.
unsigned table_bits(std::size_t size) {
    unsigned bits = 1;
    while ((std::size_t(1) << bits) < size) ++bits;
    return bits;
}

std::string colour_table(const std::vector<Rgb>& table) {
    std::string out;
    for (const Rgb& c : table) out += {char(c.r), char(c.g), char(c.b)};
    return out;
}

}  // namespace

std::string gif_file(std::uint16_t width, std::uint16_t height, const std::vector<Rgb>& global,
                     const std::vector<GifImage>& images, bool trailer, std::uint8_t background) {
    std::string out = "GIF89a" + le16(width) + le16(height);
    // Four colours take 2 bits, giving 0x81: table present, size field 1.
    out += char(global.empty() ? 0 : 0x80 | (table_bits(global.size()) - 1));
    out += char(background) + std::string(1, '\0') + colour_table(global);
    for (const GifImage& image : images) {
        if (image.control) {
            const Control& c = *image.control;
            out += "\x21\xF9\x04";
            out += char(c.disposal << 2 | (c.transparent >= 0 ? 1 : 0));
            out += le16(unsigned(c.delay)) + char(c.transparent >= 0 ? c.transparent : 0) + '\0';
        }
        out += "," + le16(image.left) + le16(image.top) + le16(image.width) + le16(image.height);
        const std::size_t table_size = image.local_table.empty() ? global.size() : image.local_table.size();
        out += char((image.local_table.empty() ? 0 : 0x80 | (table_bits(image.local_table.size()) - 1)) |
                    (image.interlaced ? 0x40 : 0));
        out += colour_table(image.local_table);
        // A literal width of 0 means to derive it from the table in force: 16 colours give 4, and
        // 2 colours are raised to 2.
        const unsigned literal_width = image.literal_width != 0
                                           ? unsigned(image.literal_width)
                                           : std::max(2u, table_bits(std::max<std::size_t>(table_size, 2)));
        out += char(literal_width);
        out += sub_blocks(lzw_encode(image.indices, literal_width, image.style) + image.style.after_end,
                          image.style.terminator);
    }
    return trailer ? out + ";" : out;
}

}  // namespace mosaiko::test
