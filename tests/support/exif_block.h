#pragma once

// EXIF blocks and TIFF directories written byte by byte, for pictures whose dates, orientation
// and headers the tests choose; and the JPEG APP1 segment that carries such a block.

#include <cstdint>
#include <string>
#include <vector>

namespace mosaiko::test {

// The tags of the dates a camera writes.
inline constexpr std::uint16_t date_time = 0x0132;           // IFD0: the last edit
inline constexpr std::uint16_t date_time_original = 0x9003;  // Exif directory: when it was taken
inline constexpr std::uint16_t offset_time_original = 0x9011;
inline constexpr std::uint16_t subsec_time_original = 0x9291;

// One entry of a TIFF directory: its tag, type (2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED…) and
// count, and its value: `numbers`, each written as a SHORT (type 3) or else a LONG in the
// block's byte order, or else `bytes` as they are. A value of up to four bytes is kept in the
// entry; a longer one follows the directories, the entry holding its offset.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint32_t> numbers = {};
    std::string bytes = {};
};

// A TIFF header and the directory of `first`, then, when `exif` has entries, the Exif directory
// holding them (its pointer, tag 0x8769, last in the first), then the longer values.
// "Exif\0\0" first when `prefix`, as the block stands in a JPEG's APP1 segment or a WebP's EXIF.
std::string tiff_block(const std::vector<TiffEntry>& first, const std::vector<TiffEntry>& exif = {},
                       bool little_endian = true, bool prefix = false);

// ASCII tags, as EXIF's dates are.
struct ExifTag {
    std::uint16_t tag;
    std::string text;  // ASCII, written with its terminating NUL
};

// A little-endian EXIF block ("Exif\0\0" first when `prefix`): the first directory holds the
// `first` tags and, when `exif` has any, the pointer to an Exif directory holding them. Texts of
// more than four bytes follow both directories.
std::string exif_block(const std::vector<ExifTag>& first, const std::vector<ExifTag>& exif, bool prefix = true);

// An EXIF block ("Exif\0\0" and a little-endian TIFF header) whose only tag is Orientation.
std::string exif_with_orientation(std::uint16_t orientation);

// The JPEG `jpeg` with `exif` (a block with its "Exif\0\0") in an APP1 segment right after the
// start-of-image marker; `jpeg` itself when `exif` is empty.
std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif);

}  // namespace mosaiko::test
