/*
 * Chooses, for a picture of known size, between fitting its rows as they are read and storing it
 * whole, and estimates the memory the fitted path takes.
 */
#include "imaging/formats/fitted_rows.h"

#include "imaging/resampling/resample_stream.h"

namespace mosaiko {

bool fits_while_read(Size own, int orientation, std::uint32_t bound, Size& fitted) {
    // An empty picture leaves `fitted` untouched, and start() then sends it down the whole-picture
    // path.
    if (own.width == 0 || own.height == 0) return false;
    fitted = fit_into_square(own.width, own.height, bound);
    return RowStreamResampler::available() && orientation == 1 && fitted != own;
}

std::uint64_t fitted_while_read_bytes(Size own, PixelLayout layout, std::uint32_t bound, std::uint64_t reader_bytes) {
    const Size fitted = fit_into_square(own.width, own.height, bound);
    return RowStreamResampler::bytes_for(own.width, own.height, fitted.width, fitted.height, layout) + reader_bytes;
}

bool RowTarget::start(std::uint32_t width, std::uint32_t height, PixelLayout layout, int orientation) {
    width_ = width;
    height_ = height;
    Size fitted{};
    // A target built without a scratch stops at the null test, so its bound of 0 never reaches the
    // fitting arithmetic.
    fitting_ = resampler_ != nullptr && fits_while_read({width, height}, orientation, bound_, fitted);
    if (!fitting_) {
        whole_.allocate(width, height, layout);
        whole_.orientation = orientation;
        return false;
    }
    // The size limit is that of the whole picture, though it is never held: the same files are
    // refused either way.
    check_decoded_size(width, height, layout);
    // `fitted_` needs no test of its own: the constructor that sets `resampler_` sets it too.
    resampler_->start(width, height, fitted.width, fitted.height, *fitted_, layout);
    return true;
}

}  // namespace mosaiko
