#pragma once

// The memory one worker keeps from picture to picture. Decoding and fitting a photo needs buffers
// of tens of megabytes; allocating them afresh for every picture costs more in page faults than
// the decoding itself, so each worker owns one Scratch and hands it to every call that needs one.
// The price is memory held between pictures, bounded by Scratch::trim.
// A Scratch serves one picture at a time: the worker that owns it must not start another picture
// while a call that uses it is still running (not even while it waits for other workers).

#include <cstdint>

#include "imaging/image.h"
#include "imaging/resampling/resample_stream.h"

namespace mosaiko {

struct Scratch {
    SampleBuffer file;  // the picture's file, read whole
    Image decoded;      // the decoded picture, upright, with its ICC profile
    Image resized;      // the fitted picture; also room for turning `decoded` upright
    // The readers' fitting on the fly (JPEG, PNG, PNM, TIFF strips): its ring of rows, its weights.
    RowStreamResampler stream;
    // The upright size of the picture last decoded, in pixels, before any fit: that of `decoded`,
    // or, when it was fitted while it was decoded and never held whole, the size it had.
    std::uint32_t picture_width = 0;
    std::uint32_t picture_height = 0;

    // Photo-sized buffers (up to 96 MiB) stay for the next picture; one that a rare huge picture
    // grew is given back, so that a window left open after such a job does not keep it. Call it
    // after each picture.
    void trim();
};

}  // namespace mosaiko
