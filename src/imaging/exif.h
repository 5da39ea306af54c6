#pragma once

// Reading an EXIF block: the facts a gallery needs from it, the Orientation (how the picture is to
// be turned) and when the picture was taken, in one bounded walk over the block. Only what sorting,
// turning and a caption need is kept: the date becomes two numbers, the instant and the camera
// clock's offset from UTC, so that the camera's text is never carried further. The walk follows
// the one pointer to the Exif directory and no chain of directories, so a hostile block cannot
// make it loop, and every read is checked against the block's end.

#include <cstdint>
#include <optional>
#include <span>

namespace mosaiko {

struct ExifFacts {
    int orientation = 1;  // the Orientation tag (1 to 8); 1 when the block holds no valid one
    // When the picture was taken (DateTimeOriginal, with SubSecTimeOriginal), in milliseconds since
    // 1970-01-01 00:00: the camera's wall-clock time read as if it were UTC, less the offset of
    // OffsetTimeOriginal where one is given. Pictures with offsets thus sort by the instant, those
    // without by their wall-clock time. Empty when the block holds no valid date: the last edit
    // (IFD0's DateTime) says nothing about when the picture was taken.
    std::optional<std::int64_t> taken_ms;
    // OffsetTimeOriginal in minutes east of UTC, 0 when the block gives none: taken_ms plus the
    // offset is the camera's clock as written, whose day is the day the picture was taken.
    int taken_offset_minutes = 0;
};

// The facts of an EXIF block, which starts with the TIFF header ("II*\0" or "MM\0*"); a leading
// "Exif\0\0" is skipped. A TIFF file is such a block too. Anything malformed is left out.
ExifFacts exif_facts(std::span<const std::uint8_t> exif);

// Milliseconds since 1970-01-01 00:00 of an EXIF date and time ("YYYY:MM:DD HH:MM:SS", the first
// 19 characters of `text`) as if it were UTC, with `subsec` (SubSecTimeOriginal: decimal digits of
// the second, possibly padded with spaces) added and `offset` (OffsetTimeOriginal: "+HH:MM" or
// "-HH:MM") subtracted when they are valid. Empty when the date and time are not valid ones
// ("0000:00:00 00:00:00", blanks, a 31st of April). Either part may be empty: no such tag.
// The words a TIFF-shaped block's first directory may carry, as they stand in the block (empty when
// absent or outside it): ImageDescription (ASCII, in practice often UTF-8), the XMP packet and the
// IPTC records. What they say is read by picture_words.h; this only finds them, with the same
// bounded walk.
struct TiffWords {
    std::span<const std::uint8_t> description;
    std::span<const std::uint8_t> xmp;
    std::span<const std::uint8_t> iptc;
};
TiffWords tiff_words(std::span<const std::uint8_t> exif);

std::optional<std::int64_t> exif_time_ms(std::span<const std::uint8_t> text, std::span<const std::uint8_t> subsec,
                                         std::span<const std::uint8_t> offset);

}  // namespace mosaiko
