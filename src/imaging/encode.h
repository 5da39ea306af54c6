#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/image.h"

namespace mosaiko {

struct WebPBytesDeleter {
    void operator()(std::uint8_t* bytes) const;
};

// A complete WebP file in memory, allocated by libwebp and returned to it with WebPFree.
struct EncodedWebP {
    std::unique_ptr<std::uint8_t, WebPBytesDeleter> bytes;
    std::size_t size = 0;
};

// Encodes an 8-bit RGB or RGBA picture as lossy WebP at `quality` (libwebp's default preset,
// alpha compressed). Throws ImagingError with libwebp's error code name on failure.
EncodedWebP encode_webp(const Image& picture, float quality);

}  // namespace mosaiko
