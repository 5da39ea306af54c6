#include "imaging/orientation.h"

namespace mosaiko {

int exif_orientation(std::span<const std::uint8_t>) { return 1; }

void apply_orientation(Image& image, SampleBuffer&) { image.orientation = 1; }

}  // namespace mosaiko
