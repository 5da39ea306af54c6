#pragma once

// The words a photo's own file gives it, for its caption: a title and a description, as the
// photographer (or a cataloguing program) wrote them into the file's XMP packet, its IPTC records
// or its EXIF ImageDescription. The file is a stranger's, so every read is bounded by the bytes at
// hand, no pointer is followed twice, and what comes out is plain text: valid UTF-8 (Latin-1
// bytes, which older IPTC and EXIF writers use, are converted), without control characters,
// blanks run together, each at most most_word_bytes long. It is still text a page must escape.
//
// The container is told by the file's first bytes rather than its name: the decoder picked by the
// name has already read the file as its format, and one function over bytes can be fuzzed whole.
// JPEG (APP1 EXIF and XMP, APP13 IPTC), PNG (iTXt XMP, eXIf), WebP (the XMP and EXIF chunks),
// TIFF-shaped files, camera RAW files among them (the first directory's tags), and HEIF and AVIF
// (the XMP item, found by its wrapper) are read; any other file has no words.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mosaiko {

struct PictureWords {
    std::string title;        // XMP dc:title, else IPTC ObjectName
    std::string description;  // XMP dc:description, else IPTC Caption-Abstract, else EXIF ImageDescription
    bool operator==(const PictureWords&) const = default;
};

inline constexpr std::size_t most_word_bytes = 2000;  // a caption, not a letter

// The title and description of the picture file `file`; empty where the file gives none. An EXIF
// ImageDescription that is a camera's filler ("OLYMPUS DIGITAL CAMERA", "SONY DSC") is none, and
// a description that only repeats the title is left out.
PictureWords picture_words(std::span<const std::uint8_t> file);

// The text an XMP packet gives for the property `name` ("dc:title"): its x-default alternative,
// else its first, with XML's character references read. Empty when the packet has none.
std::string xmp_property(std::string_view packet, std::string_view name);

// Whether an EXIF ImageDescription is a camera's filler rather than anyone's words.
bool is_camera_filler(std::string_view description);

// `bytes` as clean one-line text: UTF-8 as it is when it is valid, else read as Latin-1; cut at
// a NUL; control characters as spaces, blanks run together and trimmed; at most most_word_bytes,
// cut between characters.
std::string clean_words(std::span<const std::uint8_t> bytes);

}  // namespace mosaiko
