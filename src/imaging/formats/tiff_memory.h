#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

#include "imaging/formats/formats.h"

namespace mosaiko {

// A libtiff handle over a file held in memory. libtiff's messages about this handle are caught
// here instead of going to standard error: the first error becomes the reason of the failure.
class TiffMemoryReader {
public:
    explicit TiffMemoryReader(FileBytes file);
    ~TiffMemoryReader();
    TiffMemoryReader(const TiffMemoryReader&) = delete;
    TiffMemoryReader& operator=(const TiffMemoryReader&) = delete;

    TIFF* get() const { return tiff_; }
    // "TIFF: <what>: <libtiff's first error>".
    [[noreturn]] void fail(const std::string& what) const;

    // Public for libtiff's C callbacks.
    FileBytes file;
    std::uint64_t position = 0;
    std::string first_error;

private:
    TIFF* tiff_ = nullptr;
};

}  // namespace mosaiko
