#include "imaging/scratch.h"

namespace mosaiko {

void Scratch::trim() {
    for (SampleBuffer* buffer : {&file, &decoded.samples, &resized.samples})
        if (buffer->capacity() > largest_kept_buffer) buffer->release();
    if (stream.held_bytes() > largest_kept_buffer) stream.release();
}

}  // namespace mosaiko
