#pragma once

// Writing a thumbnail: lossy WebP through libwebp, the one output format. The encoded file stays
// in libwebp's own buffer and is handed out as it is, so the bytes are never copied before they
// are written; the price is a deleter that returns them to libwebp.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/image.h"

namespace mosaiko {

struct WebPBytesDeleter {
    void operator()(std::uint8_t* bytes) const;  // WebPFree
};

// A complete WebP file in memory, allocated by libwebp and returned to it with WebPFree.
struct EncodedWebP {
    std::unique_ptr<std::uint8_t, WebPBytesDeleter> bytes;
    std::size_t size = 0;  // in bytes
    std::uint32_t width = 0;   // of the picture encoded, in pixels
    std::uint32_t height = 0;
};

// Encodes an 8-bit RGB or RGBA picture as lossy WebP at `quality` (libwebp's default preset,
// alpha compressed). Throws ImagingError with libwebp's error code name on failure.
EncodedWebP encode_webp(const Image& picture, float quality);

}  // namespace mosaiko
