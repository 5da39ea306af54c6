#pragma once

// Decoded pictures and the errors of the imaging layer. A picture is one packed block of 8-bit
// samples (RGB or RGBA), the one form every decoder delivers and every later step (turning,
// resampling, colour conversion, encoding) takes: decoders convert grey, 16-bit, float, palette
// and CMYK pictures as they read them, so that no later step needs a case per layout, at the cost
// of the precision beyond 8 bits, which a thumbnail does not show. Every buffer is bounded by
// max_decoded_bytes, checked on the header before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mosaiko {

enum class PixelLayout { rgb8, rgba8 };  // 8-bit samples, alpha straight; the only layouts there are

std::size_t channels_of(PixelLayout layout);                                            // 3 or 4
inline std::size_t bytes_per_pixel(PixelLayout layout) { return channels_of(layout); }  // a byte a sample
const char* layout_name(PixelLayout layout);                                            // "8-bit RGB", for messages

inline constexpr std::uint64_t max_decoded_bytes = 536870912;  // 512 MiB: the most decoded samples may take

// A failure of decoding, resampling or encoding; `what()` is the reason shown to the user. A
// format's decoder gives the reason only: the decode table puts the format's name before it.
struct ImagingError : std::runtime_error {
    explicit ImagingError(const std::string& reason, const char* part = nullptr)
        : std::runtime_error(reason), part(part) {}
    // The part of the file that a decoder's reason is about ("header", "data"), which the decode
    // table names after the format ("PNG header: …"); null for the file as a whole.
    const char* part;
};

// The refusal of check_decoded_size, check_working_size or Image::allocate: the picture would
// take more memory than it may. The reason says what would, so the decode table passes it on
// without the format's name, unless the decoder made it one of its own reasons (formats.h,
// as_format_reason).
struct SizeLimitError : ImagingError {
    using ImagingError::ImagingError;
};

// A byte buffer that keeps its memory between pictures: growing it allocates, shrinking does
// not, and nothing is ever zero-filled. Reusing one per worker spares the page faults of a fresh
// multi-megabyte allocation for every picture.
class SampleBuffer {
public:
    std::uint8_t* data() { return data_.get(); }  // null while nothing is held
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }          // the bytes in use
    std::size_t capacity() const { return capacity_; }  // the bytes held
    void resize_uninitialised(std::size_t bytes);       // room for `bytes`; the contents are unspecified
    // Takes over `bytes` of samples in a block from std::malloc (a C decoder's output), so that
    // they are not copied: a copy would hold the picture twice at its peak.
    void adopt_malloced(std::uint8_t* block, std::size_t bytes);
    void release();  // gives the memory back; size and capacity 0

private:
    struct FreeBlock {
        void operator()(std::uint8_t* block) const;
    };
    std::unique_ptr<std::uint8_t, FreeBlock> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A decoded picture: samples packed pixel by pixel, rows from the top with no gap between rows,
// alpha straight.
struct Image {
    std::uint32_t width = 0;   // in pixels
    std::uint32_t height = 0;  // in pixels
    PixelLayout layout = PixelLayout::rgb8;
    SampleBuffer samples;                     // byte_size() bytes in use
    int orientation = 1;                      // EXIF orientation (1 to 8) found in the file; 1 when none
    std::optional<std::int64_t> taken_ms;     // when it was taken, from the file's EXIF (ExifFacts); empty when unknown
    int taken_offset_minutes = 0;             // the camera clock's offset from UTC then (ExifFacts)
    std::optional<std::int64_t> duration_ms;  // how long a film runs, as its container says; empty for a picture
    std::vector<std::uint8_t> icc_profile;    // the ICC profile the samples are in; empty when none
    // The file ends before the picture does (an interrupted copy, a failing card): the rows that came
    // through are there and the rest is filled as browsers fill it, grey in a JPEG, transparent in a PNG.
    bool cut_short = false;

    // Sets the size and layout and makes room for the samples. Throws SizeLimitError, before
    // allocating anything, when the samples would exceed max_decoded_bytes.
    void allocate(std::uint32_t w, std::uint32_t h, PixelLayout l);
    std::size_t row_bytes() const { return std::size_t(width) * bytes_per_pixel(layout); }  // no padding
    std::size_t byte_size() const { return row_bytes() * height; }                          // all samples
    std::uint8_t* row(std::uint32_t y) { return samples.data() + y * row_bytes(); }         // row y from the top
    const std::uint8_t* row(std::uint32_t y) const { return samples.data() + y * row_bytes(); }
};

// Throws SizeLimitError when a w × h picture of `layout` would exceed max_decoded_bytes (or has no
// pixels). Decoders call it (through Image::allocate) as soon as the header is read.
void check_decoded_size(std::uint64_t w, std::uint64_t h, PixelLayout layout);

// Throws SizeLimitError when the buffers a decoder holds at once while it decodes a w × h picture,
// `bytes_per_pixel` in all (a canvas and its history, float planes of every channel, …), would
// exceed max_decoded_bytes. `what` says what they are, for the message.
void check_working_size(std::uint64_t w, std::uint64_t h, std::uint64_t bytes_per_pixel, const char* what);

// The most bytes that check_decoded_size and check_working_size admitted on this thread while it
// was alive: what a header declares its decoding will hold, learnt from the very checks that
// refuse a picture too large, so that what a job reserves for a picture and what it refuses never
// part ways. One at a time on a thread.
class AdmittedBytes {
public:
    AdmittedBytes();
    ~AdmittedBytes();
    AdmittedBytes(const AdmittedBytes&) = delete;
    AdmittedBytes& operator=(const AdmittedBytes&) = delete;
    std::optional<std::uint64_t> largest() const { return largest_; }  // nothing: no size was checked
    void admit(std::uint64_t bytes);

private:
    std::optional<std::uint64_t> largest_;
};

}  // namespace mosaiko
