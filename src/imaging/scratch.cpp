#include "imaging/scratch.h"

#include <cstddef>

namespace mosaiko {

namespace {

// Buffers up to this size are kept by Scratch::trim.
constexpr std::size_t largest_kept_buffer = std::size_t(96) << 20;

}  // namespace

void Scratch::trim() {
    for (SampleBuffer* buffer : {&file, &decoded.samples, &resized.samples})
        if (buffer->capacity() > largest_kept_buffer) buffer->release();
    if (stream.held_bytes() > largest_kept_buffer) stream.release();
}

}  // namespace mosaiko
