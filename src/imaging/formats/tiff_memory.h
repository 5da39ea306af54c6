#pragma once

// libtiff over a file in memory, with libtiff's warnings and errors caught per handle (through its
// open options) instead of printed: the first error becomes the reason of the failure. Strips are
// read in place through a mapping of the file, and no single buffer of libtiff's may exceed twice
// the decoded-size limit, whatever the tags claim.

#include <tiffio.h>

#include <memory>
#include <string>

#include "imaging/formats/formats.h"

namespace mosaiko {

// A libtiff handle over a file held in memory. libtiff's messages about this handle are caught
// here instead of going to standard error: the first error becomes the reason of the failure.
class TiffMemoryReader {
public:
    explicit TiffMemoryReader(FileBytes file);  // opens `file`, which must outlive the reader; throws ImagingError
    ~TiffMemoryReader();                        // closes the handle
    TiffMemoryReader(const TiffMemoryReader&) = delete;
    TiffMemoryReader& operator=(const TiffMemoryReader&) = delete;

    TIFF* get() const { return tiff_; }  // the libtiff handle
    // Throws "<what>: <libtiff's first error>", or its last warning when it gave no error.
    [[noreturn]] void fail(const std::string& what) const;
    void forget_messages();  // after a try whose failure is not the file's (tiff_fax.h)

    // Public for libtiff's C callbacks.
    FileBytes file;              // the whole file
    std::uint64_t position = 0;  // where libtiff reads next
    std::string first_error;     // libtiff's first error about this handle; empty while none
    std::string last_warning;    // libtiff's last warning, the reason when it gave no error
    int messages = 0;            // libtiff's errors and warnings about this handle so far
    // libtiff only warns when a JPEG strip is smaller than the strip the header gives, and leaves
    // the rest of its strip buffer as the memory held before (an earlier picture's, perhaps): the
    // decoder fails such a file when this is set. The warning is then the first error.
    bool strip_short_of_its_size = false;

private:
    TIFF* tiff_ = nullptr;
};

}  // namespace mosaiko
