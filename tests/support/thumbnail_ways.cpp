/*
 * Makes thumbnails in two ways that tests can compare: decoding the whole picture and then fitting
 * it, or letting the decoder fit it while reading. Both return copies of the pixels, independent
 * of the working images.
 */
#include "support/thumbnail_ways.h"

#include "imaging/decode.h"
#include "imaging/resampling/resample.h"
#include "support/fixtures.h"

namespace mosaiko::test {

void PrintTo(const Thumbnail& thumbnail, std::ostream* out) {
    *out << thumbnail.width << "×" << thumbnail.height << (thumbnail.layout == PixelLayout::rgb8 ? " RGB" : " RGBA");
}

Thumbnail copy_of(const Image& image) {
    return {image.width, image.height, image.layout,
            std::vector<std::uint8_t>(image.samples.data(), image.samples.data() + image.byte_size())};
}

Thumbnail fitted_afterwards(const Image& decoded, std::uint32_t bound, Image& resized) {
    const Size target = fit_into_square(decoded.width, decoded.height, bound);
    // A picture that already has its target size is copied without resampling.
    if (target == Size{decoded.width, decoded.height}) return copy_of(decoded);
    resample(decoded, target.width, target.height, resized);
    return copy_of(resized);
}

Thumbnail whole_thumbnail(const std::string& path, std::uint32_t bound, Size* upright) {
    Image decoded, resized;
    SampleBuffer file;
    decode_picture(path, path, decoded, file);
    // Taken before fitting, so the caller gets the decoded picture's full size.
    if (upright != nullptr) *upright = {decoded.width, decoded.height};
    return fitted_afterwards(decoded, bound, resized);
}

Thumbnail StepDecoder::operator()(const std::string& path, std::uint32_t bound) {
    const Image& picture = decode_file_fitted(path, bound, scratch);
    // The address of the returned image tells whether fitting is already done; if not,
    // scratch.decoded is fitted now.
    fitted_as_read = &picture == &scratch.resized;
    return fitted_as_read ? copy_of(scratch.resized) : fitted_afterwards(scratch.decoded, bound, scratch.resized);
}

}  // namespace mosaiko::test
