#pragma once

// Fitting on the fly: a reader's rows resampled as they arrive (see the class). It saves
// holding and re-reading the whole decoded picture, but only where the rows come in order and
// nothing turns the picture in between; every other picture goes through `resample`.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/image.h"
#include "imaging/resampling/resample.h"
#include "imaging/resampling/resample_kernels.h"

namespace mosaiko {

// `resample` for an 8-bit RGB or RGBA picture whose rows arrive from the top while it is decoded:
// each target row is made as soon as its last source row is in, while the source rows it sums are
// still in cache, and the source rows live in a ring that holds only the rows some target row
// still needs (a few dozen), so the whole decoded picture never exists. The bits are those of
// `resample` with the fastest kernel: the same weights, the same kernels, the same order of sums.
// `resample` weights an RGBA picture premultiplied when any of its pixels is not opaque, which
// only its last row can settle: until a pixel below 255 has come, each target row is made both
// straight and premultiplied, and the one that the whole picture calls for is kept.
//
// One per worker (in its Scratch), kept between pictures so that its buffers are allocated once.
// It runs on the calling thread only and never waits for other work.
class RowStreamResampler {
public:
    static bool available();  // whether this processor has the kernels the streaming path uses

    // Sets up for a source_width × source_height picture of `layout` (rgb8 or rgba8) to become
    // `out`, width × height. Source rows must then be written in order, at most rows_ahead() past
    // the last row handed to rows_written().
    void start(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
               Image& out, PixelLayout layout = PixelLayout::rgb8);
    std::uint32_t rows_ahead() const { return rows_ahead_; }  // how far past rows_written() rows may be written
    // Where source row y is to be written: 3 or 4 × source_width bytes.
    std::uint8_t* source_row(std::uint32_t y) { return ring_.data() + std::size_t(y % ring_rows_) * row_length_; }
    // Source rows 0 … end − 1 are written: makes every target row that needs no later row.
    void rows_written(std::uint32_t end);
    bool finished() const { return out_ != nullptr && next_target_ == out_->height; }  // every target row made
    std::size_t held_bytes() const;  // what its buffers hold between pictures
    // What its buffers will hold at most once started afresh for a source_width × source_height
    // picture of `layout` to become width × height: held_bytes() after start(), without starting
    // (nor computing the weights).
    static std::size_t bytes_for(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                                 std::uint32_t height, PixelLayout layout = PixelLayout::rgb8);
    void release();  // gives the buffers back (before the next start)

private:
    void make_row(std::uint32_t o, bool straight, bool premultiplied);
    void look_for_transparency(std::uint32_t end);

    PassWeights vertical_;
    PassWeights horizontal_;
    SampleBuffer ring_;
    std::vector<float> line_;
    std::vector<const std::uint8_t*> rows_;
    Image* out_ = nullptr;
    Image premultiplied_;        // an RGBA picture's target rows weighted premultiplied
    bool transparent_ = false;   // an RGBA picture's rows so far have a pixel below 255
    std::uint32_t scanned_ = 0;  // the source rows looked through for transparency
    std::size_t channels_ = 3;
    std::size_t row_length_ = 0;
    std::uint32_t ring_rows_ = 1;
    std::uint32_t rows_ahead_ = 1;
    std::uint32_t next_target_ = 0;
};

}  // namespace mosaiko
