#pragma once

// Camera RAW files that LibRaw does not know, built byte by byte: a Sigma X3F (which Debian's
// LibRaw has no reader for) with the image sections cameras write, and a TIFF-based RAW whose
// main picture is one LibRaw refuses (8-bit RGB), with JPEG previews where cameras keep them.

#include <cstdint>
#include <string>
#include <vector>

namespace mosaiko::test {

// An image section of an X3F file: its type of image (2: processed for preview), its format (18:
// JPEG; 3: uncompressed RGB) and the data after its header.
struct X3fImage {
    std::uint32_t type;
    std::uint32_t format;
    std::uint32_t columns, rows;
    std::string data;
    const char* section = "IMA2";  // or "IMAG"
};

// An X3F file, little-endian: the header of version 2.2 (or 4.0) with the camera's rotation in
// degrees clockwise, the image sections in this order, then the directory of sections, to which
// the file's last 4 bytes point.
std::string x3f_file(const std::vector<X3fImage>& images, std::uint32_t rotation, bool version_4 = false);

struct TiffRaw {
    bool big_endian = false;       // "MM\0*", else "II*\0"
    int orientation = 1;           // the first directory's Orientation
    std::string interchange_jpeg;  // the first directory's JPEGInterchangeFormat, when not empty
    std::string subifd_jpeg;       // a SubIFD's one strip of compression 7 (NewSubFileType 1), when not empty
    std::uint32_t subifd_width = 0, subifd_height = 0;    // that SubIFD's declared size
    bool dng = false;                                     // a DNGVersion in the first directory
    std::uint32_t picture_width = 4, picture_height = 4;  // the first directory's declared size
};

// A TIFF-based RAW from "Mosaiko Test Camera" whose first directory holds an 8-bit RGB picture
// (4 × 4 unless told), which LibRaw does not take for raw data.
std::string tiff_raw_file(const TiffRaw& raw);

}  // namespace mosaiko::test
