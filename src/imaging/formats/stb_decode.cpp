/*
 * Decodes in two passes over the same bytes: the header alone settles the layout and lets an
 * excessive size be refused, then the pixels are read. `out` is written only after the last check
 * here, so a file refused by them leaves it untouched.
 */
#include "imaging/formats/stb_decode.h"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace mosaiko {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// stb_image keeps just its latest failure reason, so call this before any other stb_image call.
std::string failure(const char* what) {
    const char* reason = stbi_failure_reason();
    return std::string(what) + ": " + (reason != nullptr ? reason : "unknown error");
}

}  // namespace

void decode_with_stb(FileBytes file, Image& out, bool always_rgba, void (*check_complete)(FileBytes file)) {
    // stb_image takes the length as an int, which a larger size would not fit.
    if (file.size() > static_cast<std::size_t>(INT_MAX))
        throw ImagingError("the file is too large for the decoder (over 2 GiB)");
    const int length = static_cast<int>(file.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(file.data(), length, &width, &height, &channels))
        throw ImagingError(failure("cannot read the header"));
    // Grey pictures become RGB too: only RGB and RGBA make thumbnails.
    const bool alpha = always_rgba || channels == 2 || channels == 4;
    const PixelLayout layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    check_decoded_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout);
    if (check_complete != nullptr) check_complete(file);

    int got_width = 0, got_height = 0, file_channels = 0;
    // Must match `layout`: stb_image converts to this count, so grey with alpha (2 channels)
    // arrives as 4.
    const int wanted = alpha ? 4 : 3;
    // Owned at once, so the size mismatch below still frees the block.
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(file.data(), length, &got_width, &got_height, &file_channels, wanted));
    if (!pixels) throw ImagingError(failure("cannot read the pixels"));
    if (got_width != width || got_height != height) throw ImagingError("the decoded size differs from the header's");
    // stb_image's own block becomes the picture's samples: no second copy at the peak.
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.layout = layout;
    // release() hands the block over, so StbFree doesn't free it too.
    out.samples.adopt_malloced(pixels.release(), out.byte_size());
}

}  // namespace mosaiko
