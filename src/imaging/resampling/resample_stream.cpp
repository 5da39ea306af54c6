#include "imaging/resampling/resample_stream.h"

#include <algorithm>
#include <utility>

#include "imaging/resampling/resample_premultiplied.h"

namespace mosaiko {

namespace {

// Source rows a decoder may write in one go: libjpeg hands out at most a few per call, and
// asking for more spares nothing.
constexpr std::uint32_t batch_rows = 16;

}  // namespace

bool RowStreamResampler::available() {
    static const bool kernels = !available_resample_kernels().empty();
    return kernels;
}

void RowStreamResampler::start(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                               std::uint32_t height, Image& out, PixelLayout layout) {
    channels_ = channels_of(layout);
    row_length_ = std::size_t(source_width) * channels_;
    vertical_ = pass_weights(source_height, height);
    horizontal_ = pass_weights(source_width, width);
    // The first source row of the pending target row is never more than the longest span of
    // rows behind the last row written, and first rows never go back, so a ring that long plus
    // one batch never overwrites a row still to be summed.
    const std::uint32_t longest = *std::max_element(vertical_.count.begin(), vertical_.count.end());
    ring_rows_ = std::min(source_height, longest + batch_rows);
    rows_ahead_ = batch_rows;
    ring_.resize_uninitialised(std::size_t(ring_rows_) * row_length_);
    // One float past the row: the three-channel horizontal pass reads it and drops it.
    line_.resize(row_length_ + 1);
    line_[row_length_] = 0.0f;
    rows_.resize(longest);
    out.allocate(width, height, layout);
    out.orientation = 1;
    if (layout == PixelLayout::rgba8) premultiplied_.allocate(width, height, layout);
    out_ = &out;
    next_target_ = 0;
    scanned_ = 0;
    transparent_ = false;
}

void RowStreamResampler::look_for_transparency(std::uint32_t end) {
    for (; scanned_ < end && !transparent_; ++scanned_) {
        const std::uint8_t* row = source_row(scanned_);
        std::uint8_t all = 255;
        for (std::size_t alpha = 3; alpha < row_length_; alpha += 4) all &= row[alpha];
        transparent_ = all != 255;
    }
}

void RowStreamResampler::make_row(std::uint32_t o, bool straight, bool premultiplied) {
    const std::uint32_t first = vertical_.first[o];
    const std::uint32_t count = vertical_.count[o];
    for (std::uint32_t k = 0; k < count; ++k) rows_[k] = source_row(first + k);
    const float* weights = &vertical_.weights[vertical_.offset[o]];
    if (straight) {
        resample_detail::VerticalRow vertical = nullptr;
        resample_detail::HorizontalRow horizontal = nullptr;
        resample_detail::fastest_row_kernels(vertical, horizontal);
        vertical(rows_.data(), weights, count, row_length_, line_.data());
        horizontal(line_.data(), horizontal_, out_->width, channels_, out_->row(o));
    }
    if (premultiplied) {
        resample_detail::fastest_premultiplied_vertical_row()(rows_.data(), weights, count, row_length_, line_.data());
        resample_detail::horizontal_row_premultiplied(line_.data(), horizontal_, out_->width, premultiplied_.row(o));
    }
}

void RowStreamResampler::rows_written(std::uint32_t end) {
    const bool rgba = channels_ == 4;
    if (rgba) look_for_transparency(end);
    const std::uint32_t height = out_->height;
    for (; next_target_ < height; ++next_target_) {
        const std::uint32_t o = next_target_;
        if (vertical_.first[o] + vertical_.count[o] > end) break;
        // Straight while every pixel so far is opaque; premultiplied too, in case one is not.
        make_row(o, !transparent_, rgba);
    }
    if (rgba && next_target_ == height && transparent_) std::swap(out_->samples, premultiplied_.samples);
}

std::size_t RowStreamResampler::bytes_for(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                                          std::uint32_t height, PixelLayout layout) {
    // From the bound on each pass's reach, not from the weights themselves: a picture tens of
    // millions of rows tall would need hundreds of megabytes of weights only to be weighed.
    const std::uint64_t longest = most_samples_read(source_height, height);
    const std::uint64_t across = most_samples_read(source_width, width);
    const std::uint64_t row_length = std::uint64_t(source_width) * channels_of(layout);
    const std::uint64_t weights = longest * height + across * width;
    const std::uint64_t indices = 3 * (std::uint64_t(height) + width) * sizeof(std::uint32_t);  // first, count, offset
    // An RGBA picture's target rows weighted premultiplied, beside the straight ones in `out`.
    const std::uint64_t premultiplied =
        layout == PixelLayout::rgba8 ? std::uint64_t(width) * height * bytes_per_pixel(layout) : 0;
    const std::uint64_t ring = std::min<std::uint64_t>(source_height, longest + batch_rows) * row_length;
    return ring + (row_length + 1) * sizeof(float) + longest * sizeof(const std::uint8_t*) + weights * sizeof(float) +
           indices + premultiplied;
}

std::size_t RowStreamResampler::held_bytes() const {
    std::size_t indices = 0;
    for (const PassWeights* pass : {&vertical_, &horizontal_})
        indices += (pass->first.capacity() + pass->count.capacity() + pass->offset.capacity()) * sizeof(std::uint32_t);
    return ring_.capacity() + line_.capacity() * sizeof(float) + rows_.capacity() * sizeof(const std::uint8_t*) +
           (vertical_.weights.capacity() + horizontal_.weights.capacity()) * sizeof(float) + indices +
           premultiplied_.samples.capacity();
}

void RowStreamResampler::release() { *this = RowStreamResampler(); }

}  // namespace mosaiko
