#pragma once

// TIFF pages whose samples are CMYK inks or CIE L*a*b*. libtiff's RGBA reader turns only 8-bit
// ones into RGB, and plainly: CMYK without the file's own profile, and L*a*b* through a display's
// matrix without adapting its white point (a white page comes out pale yellow). Here 8- and 16-bit
// samples of both are read: CMYK through its embedded CMYK profile when it has a usable one (else
// the plain conversion libtiff uses, red = (255 − cyan)(255 − black) / 255 truncated), L*a*b* (CIE
// or ICC encoding, or lightness alone) through Little CMS.

#include <cstdint>

#include "imaging/formats/tiff_memory.h"

namespace mosaiko {

// Reads the current page into `out` (8-bit RGB, or RGBA with straight alpha when the page has an
// unassociated alpha sample) when its samples are CMYK or L*a*b* of 8 or 16 bits; answers false,
// having read nothing, for any other page. Throws ImagingError when the page cannot be read.
bool read_tiff_cmyk_or_lab(TiffMemoryReader& reader, Image& out, std::uint32_t width, std::uint32_t height);

}  // namespace mosaiko
