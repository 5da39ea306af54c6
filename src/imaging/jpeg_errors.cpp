/*
 * Builds a libjpeg error manager whose fatal errors leave their text in the caller's JpegErrors
 * and longjmp to its setjmp, which must already have been called.
 */
#include "imaging/jpeg_errors.h"

#include <cstring>

namespace mosaiko {

namespace {

[[noreturn]] void fail_with_message(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignore_message(j_common_ptr, int) {}

}  // namespace

jpeg_error_mgr* jpeg_errors(JpegErrors& errors) {
    // jpeg_std_error fills in every handler, so the replacements must follow it.
    jpeg_error_mgr* manager = jpeg_std_error(&errors.base);
    manager->error_exit = fail_with_message;
    manager->emit_message = ignore_message;
    return manager;
}

[[noreturn]] void fail_jpeg_because(j_common_ptr cinfo, const char* reason) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::strncpy(errors->message, reason, sizeof errors->message - 1);
    // strncpy writes no terminator when it cuts a long reason.
    errors->message[sizeof errors->message - 1] = '\0';
    std::longjmp(errors->jump, 1);
}

}  // namespace mosaiko
