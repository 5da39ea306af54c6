/*
 * Refuses every DDS picture by throwing ImagingError, leaving the image untouched.
 */
#include "imaging/formats.h"

namespace mosaiko {

void decode_dds(FileBytes, Image&) {
    throw ImagingError("this picture format is not supported yet");
}

}  // namespace mosaiko
