#pragma once

#include <string>
#include <string_view>

#include "imaging/image.h"

namespace mosaiko {

// The extension of a file name: the text after its last ".", ASCII upper case folded to lower.
// Empty when the name has no "." or its only "." is the first character (".profile").
std::string extension_of(std::string_view file_name);

// Opens the file at `path` for reading (refusing anything that is not a regular file, so a FIFO
// never blocks), reads it whole into `file_buffer` and decodes it with the decoder that the
// extension of `file_name` picks; the content never picks or corrects the format. The result is
// turned upright by its recorded orientation. Throws ImagingError with the reason.
void decode_picture(const std::string& path, std::string_view file_name, Image& out, SampleBuffer& file_buffer);

}  // namespace mosaiko
