#pragma once

// Fax TIFFs whose rows lack the EOL codes of CCITT Group 3. libtiff's Group 3 decoder finds every
// row by its EOL code and fails on such a file without saying why; their rows are Modified Huffman
// rows all the same, which libtiff's decoder of compression 2 reads when told how they are aligned.

#include "imaging/formats/tiff_memory.h"

namespace mosaiko {

// When the current page is one-dimensional Group 3 whose first strip does not begin with an EOL
// code, sets libtiff to read its rows as Modified Huffman rows, aligned as the first strip shows
// them to be (unaligned, or each row from a byte's start). Throws ImagingError, in words, when neither
// that nor the Group 3 decoder reads the first strip.
void read_fax_rows_as_written(TiffMemoryReader& reader);

}  // namespace mosaiko
