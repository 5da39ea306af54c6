#pragma once

// Colour profiles: a picture that carries an ICC profile other than sRGB (a phone's Display P3,
// a camera's Adobe RGB) has its thumbnail brought to sRGB, the space that browsers assume for a
// WebP without a profile. Only the thumbnail is transformed, never the full picture.

#include <cstdint>
#include <span>

#include "imaging/image.h"

namespace mosaiko {

// Brings an 8-bit RGB or RGBA picture whose samples are in the space of the ICC profile
// `profile` to sRGB, in place, with the perceptual intent; alpha is left as it is. Nothing is
// done when the profile is sRGB in effect (it maps every colour to itself within one level), when
// lcms cannot read it, when it is not an RGB profile, or when the picture has another layout: a
// profile never makes a thumbnail fail. Each distinct profile's transform is built once and
// shared by every thread.
void convert_to_srgb(Image& picture, std::span<const std::uint8_t> profile);

// Whether convert_to_srgb would change pictures tagged with `profile` (for tests and callers that
// want to skip work).
bool profile_needs_transform(std::span<const std::uint8_t> profile);

}  // namespace mosaiko
