#pragma once

// Readers whose rows come out in order from the top (PNG, TIFF strips, PNM) fit a picture that is
// to become one thumbnail while they read it, the way the JPEG decoder does (jpeg_fused.h): the
// rows go through the worker's RowStreamResampler, which keeps only the few dozen rows a target
// row still needs, so that an 88-megapixel scan holds megabytes instead of its 264 MB of samples.
// The bits are those of decoding whole and resampling afterwards, so only a picture for which
// that is plain takes this path: upright as stored, its rows in order (not interlaced, not in
// tiles or planes) and not already at its fitted size. Everything else is read whole as before.

#include <cstdint>
#include <optional>

#include "imaging/formats/byte_source.h"
#include "imaging/formats/formats.h"
#include "imaging/image.h"
#include "imaging/resampling/fit.h"
#include "imaging/scratch.h"

namespace mosaiko {

// Whether a picture of `own` size, to be turned by `orientation` (0: not known before its rows
// come), is fitted into bound × bound while it is read, which needs the streaming kernels of this
// processor: `fitted` receives its fitted size, when it has pixels.
bool fits_while_read(Size own, int orientation, std::uint32_t bound, Size& fitted);

// What a picture of `own` size, delivered in `layout`, holds while it is fitted into bound × bound
// as it is read, beside `reader_bytes` of the reader's own (its rows as stored, its inflate state):
// the resampler's ring of rows, its weights, and an RGBA picture's premultiplied rows.
std::uint64_t fitted_while_read_bytes(Size own, PixelLayout layout, std::uint32_t bound, std::uint64_t reader_bytes);

// Where a reader puts its rows, from the top: the whole picture, or the worker's resampler, which
// fits them into `fitted` as they come. A reader asks start() once it knows the picture's size,
// layout and orientation; then, for each row y in order, writes row(y) and hands it over with
// row_done(y).
class RowTarget {
public:
    explicit RowTarget(Image& whole) : whole_(whole) {}  // the whole picture only
    // Fits into bound × bound where fits_while_read says so, into scratch.resized through
    // scratch.stream; otherwise whole into scratch.decoded.
    RowTarget(Scratch& scratch, std::uint32_t bound)
        : whole_(scratch.decoded), resampler_(&scratch.stream), fitted_(&scratch.resized), bound_(bound) {}

    // Allocates the whole picture (Image::allocate, with its size limit), or starts the
    // resampler; answers whether the rows are fitted as they come.
    bool start(std::uint32_t width, std::uint32_t height, PixelLayout layout, int orientation);
    std::uint8_t* row(std::uint32_t y) { return fitting_ ? resampler_->source_row(y) : whole_.row(y); }
    void row_done(std::uint32_t y) {
        if (fitting_) resampler_->rows_written(y + 1);
    }
    bool fitting() const { return fitting_; }
    Image& whole() { return whole_; }  // the whole picture, for a reader that does not fit it
    // After a fitted reading, what the reader's fitted decoder answers (decode_jpeg_fitted's
    // contract): the picture's own size in scratch.picture_width and picture_height.
    void note_size(Scratch& scratch) const {
        scratch.picture_width = width_;
        scratch.picture_height = height_;
    }

private:
    Image& whole_;
    RowStreamResampler* resampler_ = nullptr;
    Image* fitted_ = nullptr;
    std::uint32_t bound_ = 0;
    bool fitting_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// A row-order reader `read` (file, target, the picture its metadata goes to) run as the table's
// decoder, whole into `out`; or as its fitted decoder: into the worker's resampler where the
// picture fits as it is read, else whole into scratch.decoded, answering whether it came out fitted.
template <typename Read>
void read_whole(Read&& read, FileBytes file, Image& out) {
    RowTarget whole(out);
    read(file, whole, out);
}
template <typename Read>
bool read_fitted(Read&& read, FileBytes file, std::uint32_t bound, Scratch& scratch) {
    RowTarget target(scratch, bound);
    read(file, target, scratch.decoded);
    if (target.fitting()) target.note_size(scratch);
    return target.fitting();
}

// The table's fitted decoders for these formats (decode_jpeg_fitted's contract): true when the
// picture came out fitted in scratch.resized, with scratch.picture_width and picture_height its
// size and scratch.decoded holding only its ICC profile and date; false when it was decoded whole
// into scratch.decoded, as the format's decoder does.
bool decode_png_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch);
bool decode_pnm_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch);
bool decode_tiff_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch);

// What a fitted decoder holds while it fits a picture as it reads it, learnt from the file's
// structure: the resampler's window and the reader's own rows, and the embedded colour profile's
// size where the structure tells it (0 for none), which the picture's reservation counts beside.
struct FittedHold {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> profile_bytes;
};

// What the fitted decoder of each format holds for the file read through `file`, whose head is
// `head`, when it fits the picture into bound × bound as it reads it: nothing when it would
// decode the picture whole (or when the structure does not say so before the picture data).
std::optional<FittedHold> png_fitted_bytes(const ByteSource& file, FileBytes head, std::uint32_t bound);
std::optional<FittedHold> pnm_fitted_bytes(const ByteSource& file, FileBytes head, std::uint32_t bound);
std::optional<FittedHold> tiff_fitted_bytes(const ByteSource& file, FileBytes head, std::uint32_t bound);

}  // namespace mosaiko
