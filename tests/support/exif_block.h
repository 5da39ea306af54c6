#pragma once

// EXIF blocks written byte by byte, for pictures whose dates the tests choose.

#include <cstdint>
#include <string>
#include <vector>

namespace mosaiko::test {

// The tags of the dates a camera writes.
inline constexpr std::uint16_t date_time = 0x0132;           // IFD0: the last edit
inline constexpr std::uint16_t date_time_original = 0x9003;  // Exif directory: when it was taken
inline constexpr std::uint16_t offset_time_original = 0x9011;
inline constexpr std::uint16_t subsec_time_original = 0x9291;

struct ExifTag {
    std::uint16_t tag;
    std::string text;  // ASCII, written with its terminating NUL
};

// A little-endian EXIF block ("Exif\0\0" first when `prefix`): the first directory holds the
// `first` tags and, when `exif` has any, the pointer to an Exif directory holding them. Texts of
// more than four bytes follow both directories.
std::string exif_block(const std::vector<ExifTag>& first, const std::vector<ExifTag>& exif, bool prefix = true);

// The JPEG `jpeg` with `exif` (a block with its "Exif\0\0") in an APP1 segment right after the
// start-of-image marker; `jpeg` itself when `exif` is empty.
std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif);

}  // namespace mosaiko::test
