#pragma once

// The pieces of removing where a picture or film was taken from its published copy, each for one
// kind of metadata block. They edit the bytes in place and never move one: what is removed is
// overwritten (zeros in binary structures, spaces in XMP text), so that every other byte of the
// file stays where its own offsets say it is. Each answers why it could not clean the block (a
// damaged or unknown structure), and then the caller publishes no copy at all: a block we cannot
// read may hold the very position we were asked to keep back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mosaiko {

using Cleaned = std::optional<std::string>;  // nothing when clean, else why not

// A TIFF structure ("II*\0", "MM\0*", or the RAW variants of ORF and RW2): the GPS directory
// zeroed with its values and its GPSInfo pointer taken out of its directory (the later entries
// move up by one), the camera's and lens's serial numbers zeroed, and XMP in tag 700 cleaned.
Cleaned clean_tiff(std::span<std::uint8_t> tiff);

// An XMP packet: every property whose local name begins with "GPS" and the serial-number
// properties blanked with spaces, element or attribute, so the packet keeps its length.
Cleaned clean_xmp(std::span<std::uint8_t> xmp);

// The EXIF and XMP of JPEG pictures inside a file from `from` on (a phone's appended frames, a
// RAW file's previews), found by their APP1 segments' signatures.
Cleaned clean_embedded_app1(std::span<std::uint8_t> file, std::size_t from);

// Whole files held in memory.
Cleaned clean_jpeg(std::span<std::uint8_t> file);
Cleaned clean_png(std::span<std::uint8_t> file);
Cleaned clean_webp(std::span<std::uint8_t> file);
Cleaned clean_heif(std::span<std::uint8_t> file);

// Reading big-endian and little-endian numbers inside a span, bounds checked by the caller.
inline std::uint32_t be_at(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}
inline bool fits(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

}  // namespace mosaiko
