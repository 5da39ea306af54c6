#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/encode.h"
#include "imaging/jpeg_errors.h"

namespace mosaiko {

namespace {

// The output grows in a buffer of our own (malloc'd, so that the encoded picture's deleter is
// free), which an error leaves for the caller to release: libjpeg's memory destination would
// lose its buffer on that path.
struct GrowingDestination {
    jpeg_destination_mgr base;
    std::uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
};

// A display image takes about a bit per pixel or more: starting near that spares the copies of
// growing a buffer a few bytes at a time.
std::size_t first_capacity(const Image& picture) {
    return std::max<std::size_t>(64 * 1024, std::size_t(picture.width) * picture.height / 8);
}

void start_destination(j_compress_ptr) {}

boolean grow_destination(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<GrowingDestination*>(cinfo->dest);
    const std::size_t capacity = destination->capacity * 2;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(destination->buffer, capacity));
    if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    // libjpeg asks for more only when the whole buffer is full.
    destination->base.next_output_byte = grown + destination->capacity;
    destination->base.free_in_buffer = capacity - destination->capacity;
    destination->buffer = grown;
    destination->capacity = capacity;
    return TRUE;
}

void end_destination(j_compress_ptr) {}

// A row of RGBA over white, as RGB: the alpha is straight, so each sample is blended once.
void flatten_row(const std::uint8_t* rgba, std::uint8_t* rgb, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned alpha = rgba[4 * x + 3];
        for (int ch = 0; ch < 3; ++ch)
            rgb[3 * x + ch] = static_cast<std::uint8_t>((rgba[4 * x + ch] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
}

// The encoding proper, between setjmp and the end: answers libjpeg's message, or nothing.
const char* compress(jpeg_compress_struct& cinfo, JpegErrors& errors, GrowingDestination& destination,
                     const Image& picture, int quality, std::vector<std::uint8_t>& row) {
    if (setjmp(errors.jump)) return errors.message;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &destination.base;
    cinfo.image_width = picture.width;
    cinfo.image_height = picture.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The standard Huffman tables: optimised ones save about 7% of the bytes but nearly double the
    // encoding time (a second pass over every block), which an album run pays for every picture.
    cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = picture.row_bytes();
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* samples = picture.samples.data() + stride * cinfo.next_scanline;
        JSAMPROW pointer = const_cast<JSAMPROW>(samples);
        if (picture.layout == PixelLayout::rgba8) {
            flatten_row(samples, row.data(), picture.width);
            pointer = row.data();
        }
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    return nullptr;
}

}  // namespace

EncodedPicture encode_jpeg(const Image& picture, int quality) {
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_errors(errors);
    GrowingDestination destination;
    destination.capacity = first_capacity(picture);
    destination.buffer = static_cast<std::uint8_t*>(std::malloc(destination.capacity));
    if (destination.buffer == nullptr) throw ImagingError("JPEG: out of memory for the encoded picture");
    destination.base.next_output_byte = destination.buffer;
    destination.base.free_in_buffer = destination.capacity;
    destination.base.init_destination = start_destination;
    destination.base.empty_output_buffer = grow_destination;
    destination.base.term_destination = end_destination;
    std::vector<std::uint8_t> row(picture.layout == PixelLayout::rgba8 ? std::size_t(picture.width) * 3 : 0);

    const char* failed = compress(cinfo, errors, destination, picture, std::clamp(quality, 1, 100), row);
    jpeg_destroy_compress(&cinfo);
    if (failed != nullptr) {
        std::free(destination.buffer);
        throw ImagingError(std::string("JPEG: ") + failed);
    }
    const std::size_t size = destination.capacity - destination.base.free_in_buffer;
    return EncodedPicture{std::unique_ptr<std::uint8_t, EncodedBytesDeleter>(destination.buffer, {std::free}), size,
                          picture.width, picture.height};
}

}  // namespace mosaiko
