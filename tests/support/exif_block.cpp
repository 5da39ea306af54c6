/*
 * Lays out TIFF directories as bytes and wraps them as EXIF blocks or JPEG segments. The other
 * block builders go through tiff_block, which works out where each part will stand before writing
 * any of it, because entries hold offsets to values that come later.
 */
#include "support/exif_block.h"

#include "support/bytes.h"

namespace mosaiko::test {

namespace {

constexpr std::uint16_t exif_pointer = 0x8769;

struct ByteOrder {
    bool little;
    std::string u16(std::uint32_t v) const { return little ? le16(v) : be16(v); }
    std::string u32(std::uint32_t v) const { return little ? le32(v) : be32(v); }
};

// Numbers win over bytes when an entry has both. The entry's count is not checked against either.
std::string value_of(const TiffEntry& entry, const ByteOrder& order) {
    if (entry.numbers.empty()) return entry.bytes;
    std::string value;
    for (std::uint32_t number : entry.numbers) value += entry.type == 3 ? order.u16(number) : order.u32(number);
    return value;
}

// A two-byte entry count, twelve bytes per entry and a four-byte offset of the next directory.
std::size_t directory_size(std::size_t entries) { return 2 + 12 * entries + 4; }

}  // namespace

std::string tiff_block(const std::vector<TiffEntry>& first, const std::vector<TiffEntry>& exif, bool little_endian,
                       bool prefix) {
    const ByteOrder order{little_endian};
    const std::size_t first_entries = first.size() + (exif.empty() ? 0 : 1);
    // Offsets count from the TIFF header, not from the Exif prefix. With no first entries and one
    // Exif entry, exif_at is 8 + 18 = 26 and values_at is 26 + 18 = 44.
    const std::size_t exif_at = 8 + directory_size(first_entries);
    const std::size_t values_at = exif.empty() ? exif_at : exif_at + directory_size(exif.size());
    std::string values;
    // Both calls append to the shared values, so the second directory's offsets carry on after the
    // first's long values.
    const auto directory = [&](const std::vector<TiffEntry>& entries, bool with_pointer) {
        std::string out = order.u16(std::uint32_t(entries.size() + (with_pointer ? 1 : 0)));
        for (const TiffEntry& entry : entries) {
            const std::string value = value_of(entry, order);
            out += order.u16(entry.tag) + order.u16(entry.type) + order.u32(entry.count);
            if (value.size() <= 4) {
                out += value + std::string(4 - value.size(), '\0');
            } else {
                // The offset is taken before the value is appended, so it points at the value's
                // first byte.
                out += order.u32(std::uint32_t(values_at + values.size()));
                values += value;
            }
        }
        if (with_pointer)
            out += order.u16(exif_pointer) + order.u16(4) + order.u32(1) + order.u32(std::uint32_t(exif_at));
        // A zero next offset ends the chain; the Exif directory is reached through its pointer
        // entry alone.
        return out + order.u32(0);
    };
    // The explicit lengths keep the NUL bytes, at which a plain literal would be cut short.
    std::string block = (little_endian ? std::string("II*\0", 4) : std::string("MM\0*", 4)) + order.u32(8);
    block += directory(first, !exif.empty());
    if (!exif.empty()) block += directory(exif, false);
    block += values;
    return (prefix ? std::string("Exif\0\0", 6) : std::string()) + block;
}

std::string exif_block(const std::vector<ExifTag>& first, const std::vector<ExifTag>& exif, bool prefix) {
    const auto entries = [](const std::vector<ExifTag>& tags) {
        std::vector<TiffEntry> out;
        for (const ExifTag& tag : tags) {
            // The count includes the NUL: a 19-character date gives 20 and is stored after the
            // directories.
            const std::string text = tag.text + '\0';
            out.push_back({tag.tag, 2, std::uint32_t(text.size()), {}, text});
        }
        return out;
    };
    return tiff_block(entries(first), entries(exif), true, prefix);
}

std::string exif_with_orientation(std::uint16_t orientation) {
    return tiff_block({{0x0112, 3, 1, {orientation}}}, {}, true, true);
}

std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif) {
    if (exif.empty()) return jpeg;
    // The segment length counts its own two bytes but not the marker, so the block can have at
    // most 65533 bytes.
    return jpeg.substr(0, 2) + "\xFF\xE1" + be16(std::uint32_t(exif.size() + 2)) + exif + jpeg.substr(2);
}

}  // namespace mosaiko::test
