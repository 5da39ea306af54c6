#include "imaging/image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "imaging/worker_memory.h"

namespace mosaiko {

std::size_t channels_of(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::rgb8: return 3;
    case PixelLayout::rgba8: return 4;
    }
    return 4;
}

const char* layout_name(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::rgb8: return "8-bit RGB";
    case PixelLayout::rgba8: return "8-bit RGBA";
    }
    return "unknown layout";
}

void SampleBuffer::resize_uninitialised(std::size_t bytes) {
    if (bytes > capacity_) {
        // Let go of the old block before taking a larger one. Should the allocation fail, the
        // buffer is left empty, not claiming a capacity it no longer has.
        data_.reset();
        size_ = capacity_ = 0;
        data_.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
        if (!data_) throw std::bad_alloc();
        capacity_ = bytes;
        // A photo-sized block is touched page by page as it is first filled, and each 4 KiB page
        // fault is costly here (~11 µs): ask for 2 MiB pages on the part of the block they cover.
        constexpr std::uintptr_t huge_page = std::uintptr_t(1) << 21;
        const auto begin = (reinterpret_cast<std::uintptr_t>(data_.get()) + huge_page - 1) & ~(huge_page - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(data_.get()) + bytes) & ~(huge_page - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint only
    }
    size_ = bytes;
}

void SampleBuffer::adopt_malloced(std::uint8_t* block, std::size_t bytes) {
    data_.reset(block);
    size_ = capacity_ = bytes;
}

void SampleBuffer::FreeBlock::operator()(std::uint8_t* block) const { std::free(block); }

void SampleBuffer::release() {
    data_.reset();
    size_ = capacity_ = 0;
}

// The record of the peak estimate running on this thread, if one is: null while pictures are
// decoded, so that the checks cost nothing more then.
AdmittedBytes::AdmittedBytes() { admitted_on_this_thread() = this; }

AdmittedBytes::~AdmittedBytes() { admitted_on_this_thread() = nullptr; }

void AdmittedBytes::admit(std::uint64_t bytes) { largest_ = std::max(largest_.value_or(0), bytes); }

void check_decoded_size(std::uint64_t w, std::uint64_t h, PixelLayout layout) {
    if (w == 0 || h == 0)
        throw SizeLimitError("the picture has no pixels (" + std::to_string(w) + "×" + std::to_string(h) + ")");
    // w and h fit in 32 bits each, so the product of the three factors cannot overflow 64 bits
    // once the first product is bounded.
    const std::uint64_t pixels = w * h;
    if (w > 0xFFFFFFFFu || h > 0xFFFFFFFFu || pixels > max_decoded_bytes ||
        pixels * bytes_per_pixel(layout) > max_decoded_bytes)
        throw SizeLimitError("the decoded picture (" + std::to_string(w) + "×" + std::to_string(h) + ", " +
                             layout_name(layout) + ") would take more than 512 MiB");
    if (AdmittedBytes* admitted = admitted_on_this_thread()) admitted->admit(pixels * bytes_per_pixel(layout));
}

void check_working_size(std::uint64_t w, std::uint64_t h, std::uint64_t bytes_per_pixel, const char* what) {
    if (w == 0 || h == 0)
        throw SizeLimitError("the picture has no pixels (" + std::to_string(w) + "×" + std::to_string(h) + ")");
    const bool too_large = w > 0xFFFFFFFFu || h > 0xFFFFFFFFu || w * h > max_decoded_bytes ||
                           w * h * bytes_per_pixel > max_decoded_bytes;
    if (too_large)
        throw SizeLimitError("decoding the picture (" + std::to_string(w) + "×" + std::to_string(h) + ") needs " +
                             what + ", which would take more than 512 MiB");
    if (AdmittedBytes* admitted = admitted_on_this_thread()) admitted->admit(w * h * bytes_per_pixel);
}

void Image::allocate(std::uint32_t w, std::uint32_t h, PixelLayout l) {
    check_decoded_size(w, h, l);
    width = w;
    height = h;
    layout = l;
    samples.resize_uninitialised(byte_size());
}

}  // namespace mosaiko
