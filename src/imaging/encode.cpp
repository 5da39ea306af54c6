/*
 * Turns an 8-bit RGB or RGBA picture into a lossy WebP file in memory through libwebp's advanced
 * API. The samples are imported into libwebp's own picture, encoded into a growing memory writer,
 * and the writer's buffer is handed to the caller without a copy. Failures leave as ImagingError.
 */
#include "imaging/encode.h"

#include <webp/encode.h>

#include <string>

namespace mosaiko {

namespace {

const char* encoding_error_name(WebPEncodingError code) {
    switch (code) {
    case VP8_ENC_OK: return "VP8_ENC_OK";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "VP8_ENC_ERROR_OUT_OF_MEMORY";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "VP8_ENC_ERROR_NULL_PARAMETER";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "VP8_ENC_ERROR_INVALID_CONFIGURATION";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "VP8_ENC_ERROR_BAD_DIMENSION";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "VP8_ENC_ERROR_PARTITION0_OVERFLOW";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "VP8_ENC_ERROR_PARTITION_OVERFLOW";
    case VP8_ENC_ERROR_BAD_WRITE: return "VP8_ENC_ERROR_BAD_WRITE";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "VP8_ENC_ERROR_FILE_TOO_BIG";
    case VP8_ENC_ERROR_USER_ABORT: return "VP8_ENC_ERROR_USER_ABORT";
    case VP8_ENC_ERROR_LAST: return "VP8_ENC_ERROR_LAST";
    }
    // Reached only by a value outside the cases above, such as a code that another libwebp release
    // adds.
    return "unknown libwebp error";
}

// Releases the picture on every path out of encode_webp.
struct PictureGuard {
    WebPPicture* picture;
    ~PictureGuard() { WebPPictureFree(picture); }
};

}  // namespace

EncodedPicture encode_webp(const Image& picture, float quality) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw ImagingError("libwebp version mismatch");
    config.lossless = 0;
    config.alpha_compression = 1;
    // Not clamped here: a quality outside 0 to 100, say 101, is refused by WebPValidateConfig
    // below.
    config.quality = quality;

    WebPPicture webp_picture;
    if (!WebPPictureInit(&webp_picture)) throw ImagingError("libwebp version mismatch");
    // Set up only after WebPPictureInit has succeeded, since WebPPictureFree would otherwise act
    // on uninitialised pointers.
    PictureGuard guard{&webp_picture};
    // Must be set, like the width and height, before the import, which allocates and fills the
    // buffer they select.
    webp_picture.use_argb = 1;
    webp_picture.width = static_cast<int>(picture.width);
    webp_picture.height = static_cast<int>(picture.height);
    // A failed import shows up as a failure of WebPEncode.
    if (picture.layout == PixelLayout::rgb8)
        WebPPictureImportRGB(&webp_picture, picture.samples.data(), static_cast<int>(3 * picture.width));
    else
        WebPPictureImportRGBA(&webp_picture, picture.samples.data(), static_cast<int>(4 * picture.width));

    if (!WebPValidateConfig(&config)) throw ImagingError(encoding_error_name(VP8_ENC_ERROR_INVALID_CONFIGURATION));

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    webp_picture.writer = WebPMemoryWrite;
    // WebPMemoryWrite finds its writer through custom_ptr, so the two are set together.
    webp_picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &webp_picture)) {
        // The guard frees the picture's own planes but not the writer's buffer, which may hold
        // partial output.
        WebPFree(writer.mem);
        throw ImagingError(encoding_error_name(webp_picture.error_code));
    }
    return EncodedPicture{std::unique_ptr<std::uint8_t, EncodedBytesDeleter>(writer.mem, {WebPFree}), writer.size,
                          picture.width, picture.height};
}

}  // namespace mosaiko
