/*
 * Presents a file held in memory to libtiff as a read-only stream and turns what libtiff reports
 * into ImagingError. The constructor gives libtiff the reader itself, both as the client handle
 * and as the handlers' user data, so the callbacks reach its position and message fields through
 * that pointer. Errors and warnings gather there while libtiff works, and fail() later builds the
 * exception's text from them. A caller that tries several ways of decoding clears the kept
 * messages in between with forget_messages().
 */
#include "imaging/formats/tiff_memory.h"
#include "imaging/formats/tiff_reasons.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <cstring>

namespace mosaiko {

namespace {

TiffMemoryReader* reader_of(thandle_t handle) { return static_cast<TiffMemoryReader*>(handle); }

tmsize_t read_bytes(thandle_t handle, void* buffer, tmsize_t size) {
    TiffMemoryReader& reader = *reader_of(handle);
    if (size < 0) return -1;
    // A position past the end, which seek allows, leaves nothing to read instead of wrapping below
    // zero. A request may be met in part: with 10 bytes in the file and the position at 8, asking
    // for 4 copies 2 and returns 2.
    const std::uint64_t left = reader.position < reader.file.size() ? reader.file.size() - reader.position : 0;
    const std::uint64_t count = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size));
    if (count > 0) std::memcpy(buffer, reader.file.data() + reader.position, count);
    reader.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t write_bytes(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek(thandle_t handle, toff_t offset, int whence) {
    TiffMemoryReader& reader = *reader_of(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = reader.position;
    else if (whence == SEEK_END)
        base = reader.file.size();
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // A sum past 64 bits is refused before it can wrap round to a low position, and the position
    // then stays as it was.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    reader.position = base + offset;
    return reader.position;
}

int close_file(thandle_t) { return 0; }

toff_t file_size(thandle_t handle) { return reader_of(handle)->file.size(); }

// Mapping lets libtiff read uncompressed strips in place instead of copying them.
int map_file(thandle_t handle, void** base, toff_t* size) {
    TiffMemoryReader& reader = *reader_of(handle);
    *base = const_cast<std::uint8_t*>(reader.file.data());
    *size = reader.file.size();
    return 1;
}

void unmap_file(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user_data, const char* module, const char* format, va_list arguments) {
    auto& reader = *static_cast<TiffMemoryReader*>(user_data);
    // Counted even when the text is dropped: first_strip_decodes in tiff_fax.cpp accepts a decode
    // only if this number has not moved.
    ++reader.messages;
    if (reader.first_error.empty()) {
        char message[1024];
        std::vsnprintf(message, sizeof message, format, arguments);
        reader.first_error = module != nullptr && *module != '\0' ? std::string(module) + ": " + message : message;
    }
    return 1;  // handled: nothing reaches standard error
}

// Warnings are not for the user, except the one that says a JPEG strip cannot fill its place, and
// a decoder's last one when it fails with no error (libtiff's fax decoders only warn).
int on_warning(TIFF*, void* user_data, const char* module, const char* format, va_list arguments) {
    auto& reader = *static_cast<TiffMemoryReader*>(user_data);
    ++reader.messages;
    // Only a warning whose module name contains "Decode" is kept as a possible reason; the others
    // are just counted.
    if (module == nullptr || std::string_view(module).find("Decode") == std::string_view::npos) return 1;
    char message[1024];
    std::vsnprintf(message, sizeof message, format, arguments);
    reader.last_warning = std::string(module) + ": " + message;
    if (std::string_view(module) != "JPEGPreDecode") return 1;
    if (!std::string_view(message).starts_with("Improper JPEG strip/tile size")) return 1;
    reader.strip_short_of_its_size = true;
    if (reader.first_error.empty()) reader.first_error = std::string(module) + ": " + message;
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

TiffMemoryReader::TiffMemoryReader(FileBytes bytes) : file(bytes) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) throw ImagingError("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, this);
    // No single buffer of libtiff's may exceed twice the largest picture we accept, whatever the
    // tags claim.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(2 * max_decoded_bytes));
    tiff_ = TIFFClientOpenExt("file", "r", this, read_bytes, write_bytes, seek, close_file, file_size, map_file,
                              unmap_file, options.get());
    if (tiff_ == nullptr) fail("cannot read the file");
    // A compression this libtiff has no decoder for is named before anything is read.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
        // The text is built while the handle is still open, since it reads the page's tags. A
        // constructor that throws gets no destructor call, so the handle is closed here.
        const std::string reason = unreadable_tiff(tiff_, "no decoder for this compression");
        TIFFClose(tiff_);
        tiff_ = nullptr;
        throw ImagingError(reason);
    }
}

TiffMemoryReader::~TiffMemoryReader() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
}

void TiffMemoryReader::fail(const std::string& what) const {
    const std::string& reason = !first_error.empty() ? first_error : last_warning;
    throw ImagingError(what + ": " + (reason.empty() ? std::string("libtiff gave no reason") : reason));
}

// The count in messages runs on, as it is only compared before and after a try. The flag has to be
// cleared with the texts, or TiffRows::read would fail at its next block because of a try already
// given up.
void TiffMemoryReader::forget_messages() {
    first_error.clear();
    last_warning.clear();
    strip_short_of_its_size = false;
}

}  // namespace mosaiko
