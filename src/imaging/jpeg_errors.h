#pragma once

// How libjpeg's errors reach Mosaiko, for the JPEG reader and the JPEG writer alike. libjpeg
// reports a fatal error through error_exit, which must not return: the manager here jumps back to
// the caller's setjmp with the library's message. Its warnings are never printed (every
// diagnostic goes through the job's report); a caller that acts on one sets its own emit_message.

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace mosaiko {

// One decompression's or compression's error manager. `base` comes first: libjpeg hands the
// manager back as a pointer to it. Nothing with a destructor may live between the setjmp on
// `jump` and libjpeg's return through it, since the jump skips destructors.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];  // the reason of the error that jumped
};

// Sets `errors` up as above and answers it, for cinfo.err.
jpeg_error_mgr* jpeg_errors(JpegErrors& errors);

// Fails the decompression or compression of `cinfo` with `reason` instead of a message of
// libjpeg's: for an emit_message that finds a warning fatal.
[[noreturn]] void fail_jpeg_because(j_common_ptr cinfo, const char* reason);

}  // namespace mosaiko
