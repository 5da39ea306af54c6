#pragma once

// The words for a TIFF page that Mosaiko cannot read: what the page is (its samples, colour space
// and compression) and libtiff's own reason beside it, so that a person learns both what the file
// is and that Mosaiko does not read that kind, and a developer still sees the cause.

#include <tiffio.h>

#include <string>

namespace mosaiko {

// The current page in words: "16-bit CMYK", "8-bit YCbCr, 3 samples a pixel, JPEG compression",
// "1-bit white-is-zero grey, CCITT Group 3 compression", "64-bit floating-point LogLuv".
std::string tiff_kind(TIFF* tiff);

// "a TIFF file of a kind Mosaiko cannot read (<tiff_kind>; libtiff: <libtiff_says>)".
std::string unreadable_tiff(TIFF* tiff, const std::string& libtiff_says);

}  // namespace mosaiko
