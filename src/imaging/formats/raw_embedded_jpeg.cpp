#include "imaging/formats/raw_embedded_jpeg.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/jpeg_fused.h"

namespace mosaiko {

namespace {

// `count` bytes at `offset`, or none when the file ends first or cannot be read (or none are asked for).
std::vector<std::uint8_t> read_exactly(const ByteSource& file, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (count == 0 || offset > file.size || count > file.size - offset ||
        file.read_at(offset, bytes.data(), count) != static_cast<long long>(count))
        return {};
    return bytes;
}

// The segments before a JPEG's frame header (EXIF with its own thumbnail, a profile) are read
// this far to find it; a preview whose frame header lies further is passed over.
constexpr std::size_t preview_head_bytes = 256 * 1024;

// Frames that the JPEG reader decodes (baseline, extended, progressive, arithmetic) in 8 bits.
// A RAW file's sensor data is often a lossless or 12-bit JPEG stream too, which must not pass
// for its preview.
bool is_preview_frame(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 11) return false;  // start of image, marker, length, precision, height, width
    const unsigned marker = frame[3];
    const bool decodable = marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
    return decodable && frame[6] == 8;
}

// The JPEG stream at `offset` becomes `largest` when it lies within the file, is a picture the
// JPEG reader decodes, and has more pixels than the one found before (more bytes, when as many).
void consider(const ByteSource& file, std::uint64_t offset, std::uint64_t length, int orientation,
              std::optional<EmbeddedJpeg>& largest) {
    if (length < 4 || offset > file.size || length > file.size - offset) return;
    const std::vector<std::uint8_t> head =
        read_exactly(file, offset, std::size_t(std::min<std::uint64_t>(length, preview_head_bytes)));
    if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return;
    std::vector<std::uint8_t> exif;
    std::uint64_t profile_bytes = 0;
    const std::vector<std::uint8_t> frame = jpeg_frame_head(ByteSource::of_memory(head), exif, profile_bytes);
    if (!is_preview_frame(frame)) return;
    const EmbeddedJpeg found{offset, length, be16(frame, 9), be16(frame, 7), orientation};
    if (found.width == 0 || found.height == 0) return;
    const auto pixels = [](const EmbeddedJpeg& jpeg) { return std::uint64_t(jpeg.width) * jpeg.height; };
    if (!largest || pixels(found) > pixels(*largest) ||
        (pixels(found) == pixels(*largest) && found.length > largest->length))
        largest = found;
}

// X3F's rotation, in degrees clockwise, as an EXIF orientation (the turn that shows it upright).
int orientation_of_rotation(std::uint32_t degrees) {
    switch (degrees) {
    case 90: return 6;
    case 180: return 3;
    case 270: return 8;
    default: return 1;
    }
}

// X3F, little-endian throughout: the header ("FOVb", version, …, rotation at byte 36, or 48 from
// version 4 on); the last 4 bytes of the file point to the directory ("SECd", version, entry
// count, then entries of offset, length and type); a section of type "IMAG" or "IMA2" is an
// image ("SECi", version, type of image, format, columns, rows, row size, then the data).
void x3f_previews(const ByteSource& file, std::optional<EmbeddedJpeg>& largest) {
    std::vector<std::uint8_t> header = read_exactly(file, 0, 52);
    if (header.empty()) header = read_exactly(file, 0, 40);
    if (header.empty() || std::memcmp(header.data(), "FOVb", 4) != 0) return;
    const bool version_4 = le32(header, 4) >> 16 >= 4;
    if (version_4 && header.size() < 52) return;
    const int orientation = orientation_of_rotation(le32(header, version_4 ? 48 : 36));
    const std::vector<std::uint8_t> pointer = read_exactly(file, file.size - std::min<std::uint64_t>(file.size, 4), 4);
    if (pointer.empty()) return;
    const std::uint64_t directory = le32(pointer, 0);
    const std::vector<std::uint8_t> head = read_exactly(file, directory, 12);
    if (head.empty() || std::memcmp(head.data(), "SECd", 4) != 0) return;
    constexpr std::uint32_t most_sections = 4096;
    const std::uint32_t count = std::min(le32(head, 8), most_sections);
    const std::vector<std::uint8_t> entries = read_exactly(file, directory + 12, std::size_t(count) * 12);
    for (std::size_t at = 0; at + 12 <= entries.size(); at += 12) {
        const std::uint64_t offset = le32(entries, at), length = le32(entries, at + 4);
        if ((std::memcmp(&entries[at + 8], "IMAG", 4) != 0 && std::memcmp(&entries[at + 8], "IMA2", 4) != 0) ||
            length < 28)
            continue;
        const std::vector<std::uint8_t> section = read_exactly(file, offset, 28);
        constexpr std::uint32_t processed_for_preview = 2, jpeg_format = 18;
        if (section.empty() || std::memcmp(section.data(), "SECi", 4) != 0 ||
            le32(section, 8) != processed_for_preview || le32(section, 12) != jpeg_format)
            continue;
        consider(file, offset + 28, length - 28, orientation, largest);
    }
}

// One directory of a TIFF-based RAW file, as far as its previews go.
struct Directory {
    std::optional<std::uint32_t> interchange_offset, interchange_length;   // JPEGInterchangeFormat(Length)
    std::optional<std::uint32_t> compression, strip_offset, strip_length;  // a single strip only
    int orientation = 1;
    std::uint32_t subfile_type = 0, width = 0, height = 0;  // NewSubFileType, ImageWidth, ImageLength
    bool dng = false;                                       // it has a DNGVersion
    std::vector<std::uint64_t> subdirectories;              // SubIFDs
    std::uint64_t next = 0;                                 // the next in the chain; 0 for none
};

class TiffReader {
public:
    TiffReader(const ByteSource& file, bool big_endian) : file_(file), big_(big_endian) {}

    std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) const {
        return big_ ? be16(b, at) : le16(b, at);
    }
    std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) const {
        return big_ ? be32(b, at) : le32(b, at);
    }

    // The directory at `offset`, or nothing when it does not lie within the file.
    std::optional<Directory> directory_at(std::uint64_t offset) const {
        const std::vector<std::uint8_t> count_bytes = read_exactly(file_, offset, 2);
        if (count_bytes.empty()) return std::nullopt;
        constexpr std::uint32_t most_entries = 1024;
        const std::uint32_t count = std::min(u16(count_bytes, 0), most_entries);
        const std::vector<std::uint8_t> entries = read_exactly(file_, offset + 2, std::size_t(count) * 12 + 4);
        if (entries.empty()) return std::nullopt;
        Directory directory;
        for (std::size_t at = 0; at + 12 <= std::size_t(count) * 12; at += 12) take_entry(entries, at, directory);
        directory.next = u32(entries, std::size_t(count) * 12);
        return directory;
    }

private:
    // A SHORT, LONG or IFD value of an entry that holds exactly one.
    std::optional<std::uint32_t> single_value(const std::vector<std::uint8_t>& entries, std::size_t at) const {
        const std::uint32_t type = u16(entries, at + 2), count = u32(entries, at + 4);
        if (count != 1) return std::nullopt;
        if (type == 3) return u16(entries, at + 8);
        if (type == 4 || type == 13) return u32(entries, at + 8);
        return std::nullopt;
    }

    void take_entry(const std::vector<std::uint8_t>& entries, std::size_t at, Directory& directory) const {
        const std::optional<std::uint32_t> value = single_value(entries, at);
        switch (u16(entries, at)) {
        case 259: directory.compression = value; break;
        case 273: directory.strip_offset = value; break;
        case 279: directory.strip_length = value; break;
        case 513: directory.interchange_offset = value; break;
        case 514: directory.interchange_length = value; break;
        case 274:
            if (value && *value >= 1 && *value <= 8) directory.orientation = int(*value);
            break;
        case 254: directory.subfile_type = value.value_or(0); break;
        case 256: directory.width = value.value_or(0); break;
        case 257: directory.height = value.value_or(0); break;
        case 50706: directory.dng = true; break;
        case 330: take_subdirectories(entries, at, directory); break;
        default: break;
        }
    }

    void take_subdirectories(const std::vector<std::uint8_t>& entries, std::size_t at, Directory& directory) const {
        const std::uint32_t type = u16(entries, at + 2);
        constexpr std::uint32_t most_subdirectories = 16;
        const std::uint32_t count = std::min(u32(entries, at + 4), most_subdirectories);
        if ((type != 4 && type != 13) || count == 0) return;
        const std::vector<std::uint8_t> offsets =
            count == 1 ? std::vector<std::uint8_t>(entries.begin() + std::ptrdiff_t(at + 8),
                                                   entries.begin() + std::ptrdiff_t(at + 12))
                       : read_exactly(file_, u32(entries, at + 8), std::size_t(count) * 4);
        for (std::size_t i = 0; i + 4 <= offsets.size(); i += 4) directory.subdirectories.push_back(u32(offsets, i));
    }

    const ByteSource& file_;
    bool big_;
};

// The chain of directories from the first and every SubIFD below them, each visited once: the
// first directory's Orientation is the file's, and its DNGVersion makes the file a DNG.
void tiff_previews(const ByteSource& file, RawStructure& structure) {
    std::optional<EmbeddedJpeg>& largest = structure.largest_jpeg;
    const std::vector<std::uint8_t> head = read_exactly(file, 0, 8);
    const char* const signatures[] = {"II*\0", "MM\0*", "IIRO", "IIRS", "MMOR", "IIU\0"};
    if (head.empty() || std::none_of(std::begin(signatures), std::end(signatures),
                                     [&](const char* s) { return std::memcmp(head.data(), s, 4) == 0; }))
        return;
    const TiffReader reader(file, head[0] == 'M');
    std::vector<std::uint64_t> pending = {reader.u32(head, 4)};
    std::set<std::uint64_t> visited;
    std::optional<int> orientation;
    bool dng = false, picture = false;
    constexpr std::size_t most_directories = 64;
    while (!pending.empty() && visited.size() < most_directories) {
        const std::uint64_t offset = pending.back();
        pending.pop_back();
        if (offset == 0 || !visited.insert(offset).second) continue;
        const std::optional<Directory> directory = reader.directory_at(offset);
        if (!directory) continue;
        if (!orientation) {
            orientation = directory->orientation;
            dng = directory->dng;
        }
        picture = picture || (directory->subfile_type == 0 && directory->width != 0 && directory->height != 0);
        if (directory->interchange_offset && directory->interchange_length)
            consider(file, *directory->interchange_offset, *directory->interchange_length, *orientation, largest);
        if ((directory->compression == 6u || directory->compression == 7u) && directory->strip_offset &&
            directory->strip_length)
            consider(file, *directory->strip_offset, *directory->strip_length, *orientation, largest);
        pending.push_back(directory->next);
        pending.insert(pending.end(), directory->subdirectories.begin(), directory->subdirectories.end());
    }
    structure.dng_without_picture = dng && !picture;
}

}  // namespace

RawStructure read_raw_structure(const ByteSource& file) {
    RawStructure structure;
    x3f_previews(file, structure.largest_jpeg);
    tiff_previews(file, structure);
    return structure;
}

}  // namespace mosaiko
