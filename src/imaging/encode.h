#pragma once

// Writing a rendition: a thumbnail as lossy WebP through libwebp, a display image as baseline JPEG
// through libjpeg-turbo. The encoded file stays in the encoder's own buffer and is handed out as
// it is, so the bytes are never copied before they are written; the price is a deleter that
// returns them to the library that allocated them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/image.h"

namespace mosaiko {

// Returns the bytes to the allocator of the library that encoded them.
struct EncodedBytesDeleter {
    void (*release)(void*) = nullptr;
    void operator()(std::uint8_t* bytes) const { release(bytes); }
};

// A complete WebP or JPEG file in memory, in its encoder's buffer.
struct EncodedPicture {
    std::unique_ptr<std::uint8_t, EncodedBytesDeleter> bytes;
    std::size_t size = 0;     // in bytes
    std::uint32_t width = 0;  // of the picture encoded, in pixels
    std::uint32_t height = 0;
};

// Encodes an 8-bit RGB or RGBA picture as lossy WebP at `quality` (libwebp's default preset,
// alpha compressed). Throws ImagingError with libwebp's error code name on failure.
EncodedPicture encode_webp(const Image& picture, float quality);

// Encodes an 8-bit RGB or RGBA picture as a baseline JPEG of `quality` (1 to 100) with the
// standard Huffman tables and libjpeg's default 4:2:0 sampling, carrying no metadata at all: no EXIF, no
// colour profile, nothing but the JFIF header, so that what a visitor gets says nothing of the
// camera or the place. The samples are sRGB already. JPEG has no alpha: a transparent picture is
// shown over white, the colour of a page behind a picture that has none. Throws ImagingError
// with libjpeg's message on failure.
EncodedPicture encode_jpeg(const Image& picture, int quality);

}  // namespace mosaiko
