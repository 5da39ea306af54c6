#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "imaging/formats.h"
#include "imaging/orientation.h"

namespace mosaiko {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: we jump back to the
// decoder with the library's message. Nothing with a destructor lives between setjmp and longjmp.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// A truncated file only raises a warning in libjpeg, which then pads the picture with grey; a
// thumbnail of half a photo is not what the user has, so that warning fails the decoding.
void on_message(j_common_ptr cinfo, int level) {
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_error(cinfo);
}

int orientation_from_markers(jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return exif_orientation({marker->data, marker->data_length});
    }
    return 1;
}

// Adobe writes CMYK JPEGs inverted; this is what every viewer assumes.
void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned k = cmyk[4 * x + 3];
        for (int ch = 0; ch < 3; ++ch) rgb[3 * x + ch] = static_cast<std::uint8_t>((cmyk[4 * x + ch] * k + 127) / 255);
    }
}

// Returns an empty string on success, else the reason.
std::string decode(FileBytes file, Image& out, jpeg_decompress_struct& cinfo, ErrorManager& errors,
                   std::uint8_t* cmyk_row_storage[1]) {
    if (setjmp(errors.jump)) return errors.message;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    PixelLayout layout = PixelLayout::rgb8;
    bool cmyk = false;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        layout = PixelLayout::grey8;
    } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    // The limit is checked on the header's size before libjpeg allocates anything large.
    check_decoded_size(cinfo.image_width, cinfo.image_height, layout);
    out.allocate(cinfo.image_width, cinfo.image_height, layout);
    out.orientation = orientation_from_markers(cinfo);

    jpeg_start_decompress(&cinfo);
    if (cmyk) {
        *cmyk_row_storage = static_cast<std::uint8_t*>(
            (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4, 1)[0]);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        if (cmyk) {
            JSAMPROW row = *cmyk_row_storage;
            jpeg_read_scanlines(&cinfo, &row, 1);
            cmyk_row_to_rgb(row, out.row(y), out.width);
        } else {
            JSAMPROW rows[16];
            const JDIMENSION wanted = std::min<JDIMENSION>(16, cinfo.output_height - y);
            for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = out.row(y + i);
            jpeg_read_scanlines(&cinfo, rows, wanted);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return {};
}

}  // namespace

void decode_jpeg(FileBytes file, Image& out) {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    std::uint8_t* cmyk_row = nullptr;
    std::string failure;
    try {
        failure = decode(file, out, cinfo, errors, &cmyk_row);
    } catch (...) {
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    jpeg_destroy_decompress(&cinfo);
    if (!failure.empty()) throw ImagingError("JPEG: " + failure);
}

}  // namespace mosaiko
