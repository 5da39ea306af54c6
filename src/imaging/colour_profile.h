#pragma once

// Colour profiles: a picture that carries an ICC profile other than sRGB (a phone's Display P3,
// a camera's Adobe RGB) has its thumbnail brought to sRGB, the space that browsers assume for a
// WebP without a profile. Only the thumbnail is transformed, never the full picture: far cheaper,
// at the price that resampling mixes samples in the picture's own space. (CMYK JPEGs are the
// exception: their samples become RGB while they are decoded.) A profile's transforms are built
// once, lcms's being costly to build, and shared by every worker; those of the profiles used last
// are kept, up to 64 MiB of them, so that a folder of pictures with many distinct profiles holds
// no more. A profile that cannot
// be used leaves the picture as it is: a profile never makes a thumbnail fail.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/image.h"

namespace mosaiko {

// Brings an 8-bit RGB or RGBA picture whose samples are in the space of the ICC profile
// `profile` to sRGB, in place, with the perceptual intent; alpha is left as it is. Nothing is
// done when the profile is sRGB in effect (it maps every colour to itself within one level), when
// lcms cannot read it, or when it is not an RGB profile.
void convert_to_srgb(Image& picture, std::span<const std::uint8_t> profile);

struct ProfileTransforms;  // one profile's transforms, shared (colour_profile.cpp)

// Rows of CMYK samples brought to sRGB through the picture's embedded CMYK profile. The samples are
// inverted, as Adobe writes CMYK JPEGs (0 is full ink), which is lcms's reversed CMYK. A profile
// that lcms cannot read or that is not a CMYK profile leaves the converter unusable, and the
// caller keeps its plain conversion.
class CmykToSrgb {
public:
    explicit CmykToSrgb(std::span<const std::uint8_t> profile);  // finds the profile's transform, or builds it
    ~CmykToSrgb();
    bool usable() const;  // false: the profile is not one to convert through
    // Converts `pixels` pixels: 4 bytes each from `cmyk`, 3 bytes each to `rgb`.
    void convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t pixels) const;

private:
    std::shared_ptr<const ProfileTransforms> transforms_;
};

// CIE L*a*b* samples brought to sRGB through Little CMS: 3 doubles a pixel (L* 0 … 100, a* and b*
// about −128 … 127) to 3 bytes. The samples are taken relative to their own white, so that L* 100
// with no colour is sRGB's white (D50, the white of ICC's Lab, adapted to sRGB's D65).
void lab_to_srgb(const double* lab, std::uint8_t* rgb, std::uint32_t pixels);

// Where a picture names its colour space by numbers instead of a profile (HEIF's nclx box): the
// white point and the three primaries as CIE xy chromaticities, and the tone curve.
struct Chromaticities {
    double white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y;
};
enum class ToneCurve { srgb, linear, gamma_2_2, gamma_2_8 };  // what an nclx box's transfer curve maps to

// An RGB ICC profile of those primaries and that curve (the same curve in the three channels),
// which convert_to_srgb then takes like an embedded one; empty if lcms cannot make it.
std::vector<std::uint8_t> make_rgb_profile(const Chromaticities& space, ToneCurve curve);

}  // namespace mosaiko
