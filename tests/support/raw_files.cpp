/*
 * Assembles two kinds of camera file as byte strings. Both are written front to back while the
 * growing string's size serves as the offset of whatever comes next, so an offset has to be noted
 * before its bytes are appended. The X3F ends with its directory and a pointer to it; the TIFF has
 * its pointer at the front, which is filled in last, once the place of the first directory is
 * known.
 */
#include "support/raw_files.h"

#include <algorithm>
#include <tuple>

#include "support/bytes.h"

namespace mosaiko::test {

namespace {

// Version 2.2's header: identifier, version, unique identifier, mark bits, columns, rows,
// rotation, white balance label, extended data types and values. Version 4.0's is 0x300 bytes
// with columns, rows and rotation at bytes 40, 44 and 48.
std::string x3f_header(std::uint32_t rotation, bool version_4) {
    constexpr std::uint32_t columns = 2688, rows = 1792;
    if (version_4) {
        std::string header =
            "FOVb" + le32(0x00040000) + std::string(32, '\x11') + le32(columns) + le32(rows) + le32(rotation);
        // Zeros fill the rest, so the first section of a version 4.0 file starts at byte 768.
        return header + std::string(0x300 - header.size(), '\0');
    }
    std::string label = "Auto";
    // The label is a fixed field of 32 bytes; with it the header comes to 232 bytes, where the
    // first section starts.
    label.resize(32, '\0');
    return "FOVb" + le32(0x00020002) + std::string(16, '\x11') + le32(0) + le32(columns) + le32(rows) + le32(rotation) +
           label + std::string(32 + 128, '\0');
}

}  // namespace

std::string x3f_file(const std::vector<X3fImage>& images, std::uint32_t rotation, bool version_4) {
    std::string file = x3f_header(rotation, version_4);
    std::string entries;
    for (const X3fImage& image : images) {
        // A section's own header is 28 bytes, the last field being the bytes in a row, three for
        // each pixel. The picture data follows directly.
        const std::string section = "SECi" + le32(0x00020000) + le32(image.type) + le32(image.format) +
                                    le32(image.columns) + le32(image.rows) + le32(image.columns * 3) + image.data;
        // The offset is the file's size before the section is added, and the length includes the
        // 28 header bytes. Swapping this line with the next would point each entry past its
        // section.
        entries += le32(std::uint32_t(file.size())) + le32(std::uint32_t(section.size())) + image.section;
        file += section;
    }
    const std::uint32_t directory = std::uint32_t(file.size());
    file += "SECd" + le32(0x00020000) + le32(std::uint32_t(images.size())) + entries;
    return file + le32(directory);
}

std::string tiff_raw_file(const TiffRaw& raw) {
    const auto u16 = [&](std::uint32_t v) { return raw.big_endian ? be16(v) : le16(v); };
    const auto u32 = [&](std::uint32_t v) { return raw.big_endian ? be32(v) : le32(v); };
    // The explicit length keeps the NUL that is part of the mark. The zero after it holds the
    // place of the first directory's offset.
    std::string file = std::string(raw.big_endian ? "MM\0*" : "II*\0", 4) + u32(0);
    // Everything a directory points to lies before the directories, at even offsets.
    const auto put = [&](const std::string& bytes) {
        if (file.size() % 2 != 0) file += '\0';
        const std::uint32_t at = std::uint32_t(file.size());
        file += bytes;
        return at;
    };
    // The lengths count the closing NUL, as the ASCII entries' counts of 8 and 12 do below.
    const std::string make("Mosaiko\0", 8), model("Test Camera\0", 12);
    // The make lands at 8, the model at 16 and the pixels at 28. The strip is 48 bytes, 4 × 4
    // pixels of 3 samples, whatever size the directory declares.
    const std::uint32_t make_at = put(make), model_at = put(model), pixels_at = put(std::string(48, '\x80'));
    const std::uint32_t interchange_at = raw.interchange_jpeg.empty() ? 0 : put(raw.interchange_jpeg);
    const std::uint32_t strip_at = raw.subifd_jpeg.empty() ? 0 : put(raw.subifd_jpeg);
    if (file.size() % 2 != 0) file += '\0';

    using Entry = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;  // tag, type, count, value
    constexpr std::uint32_t byte_type = 1, short_type = 3, long_type = 4, ascii = 2;
    // A value in place: up to four bytes in the file's order (the lowest first), a SHORT at the
    // start of the field, else a LONG or an offset.
    const auto in_place = [&](std::uint32_t type, std::uint32_t value) {
        // Orientation 6 as a SHORT is 00 06 00 00 in a big-endian file and 06 00 00 00 in a
        // little-endian one. Writing it as a LONG would put the 6 in the last byte of the
        // big-endian field.
        return type == byte_type ? le32(value) : type == short_type ? u16(value) + std::string(2, '\0') : u32(value);
    };
    const auto directory = [&](std::vector<Entry> entries, std::uint32_t next) {
        // TIFF wants a directory's entries in ascending order of tag; sorting here lets callers
        // append optional ones at the end.
        std::sort(entries.begin(), entries.end());
        std::string bytes = u16(std::uint32_t(entries.size()));
        for (const auto& [tag, type, count, value] : entries)
            bytes += u16(tag) + u16(type) + u32(count) + in_place(type, value);
        return bytes + u32(next);
    };
    std::vector<Entry> first = {
        {256, long_type, 1, raw.picture_width},
        {257, long_type, 1, raw.picture_height},
        {258, short_type, 1, 8},
        {259, short_type, 1, 1},
        {262, short_type, 1, 2},
        {271, ascii, 8, make_at},
        {272, ascii, 12, model_at},
        {273, long_type, 1, pixels_at},
        {274, short_type, 1, std::uint32_t(raw.orientation)},
        {277, short_type, 1, 3},
        {278, long_type, 1, 4},
        {279, long_type, 1, 48},
    };
    if (raw.dng) first.emplace_back(50706, byte_type, 4, 1u | 4u << 8);  // DNGVersion 1.4.0.0
    if (!raw.interchange_jpeg.empty()) {
        first.emplace_back(513, long_type, 1, interchange_at);
        first.emplace_back(514, long_type, 1, std::uint32_t(raw.interchange_jpeg.size()));
    }
    const std::uint32_t first_at = std::uint32_t(file.size());
    // A directory takes 2 bytes for its count, 12 for each entry and 4 for the next offset, so 13
    // entries take 162. The SubIFD's own entry is counted before it is added, since its value is
    // this very offset; any other optional entry has to be in the list by now.
    const std::uint32_t second_at =
        first_at + 2 + 12 * std::uint32_t(first.size() + (raw.subifd_jpeg.empty() ? 0 : 1)) + 4;
    if (!raw.subifd_jpeg.empty()) first.emplace_back(330, long_type, 1, second_at);
    file += directory(first, 0);
    if (!raw.subifd_jpeg.empty())
        file += directory({{254, long_type, 1, 1},
                           {256, long_type, 1, raw.subifd_width},
                           {257, long_type, 1, raw.subifd_height},
                           {258, short_type, 1, 8},
                           {259, short_type, 1, 7},
                           {262, short_type, 1, 6},
                           {273, long_type, 1, strip_at},
                           {277, short_type, 1, 3},
                           {278, long_type, 1, raw.subifd_height},
                           {279, long_type, 1, std::uint32_t(raw.subifd_jpeg.size())}},
                          0);
    return file.replace(4, 4, u32(first_at));
}

}  // namespace mosaiko::test
