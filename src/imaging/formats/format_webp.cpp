/*
 * Turns the first frame of a WebP file into a picture the size of its canvas. The head check reads
 * fixed byte offsets without libwebp, so it can refuse a file from its first bytes. The decoder
 * repeats that check, lets libwebp's demuxer find the canvas, the frame and the metadata chunks,
 * and weighs libwebp's working memory before it allocates. Pixels are decoded straight into the
 * picture's samples; EXIF facts and the colour profile come last. The demuxer and its iterators
 * point into the file's bytes, which must stay in memory throughout.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"
#include "imaging/exif.h"

namespace mosaiko {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// libwebp's status as what the user can do about it. WebPDecode answers "suspended" when the
// frame's data ends before its picture does: a file cut short or damaged.
const char* status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "there is not enough memory to decode it";
    case VP8_STATUS_INVALID_PARAM: return "the decoder refused its own settings (please report this)";
    case VP8_STATUS_BITSTREAM_ERROR: return "the file is damaged (its compressed data is invalid)";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "the file uses a WebP feature that libwebp cannot decode";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is truncated or damaged (its compressed data ends early)";
    case VP8_STATUS_USER_ABORT: return "decoding was aborted";
    }
    // With no default case above, a status that the switch does not list ends up here.
    return "libwebp failed for an unknown reason";
}

// Must be declared after the demuxer, so that it is destroyed first: libwebp wants iterators
// released before WebPDemuxDelete. The zeroed iterator can be released even when no frame was
// found.
struct FrameIterator {
    WebPIterator iter{};
    ~FrameIterator() { WebPDemuxReleaseIterator(&iter); }
};

struct ChunkIterator {
    WebPChunkIterator iter{};
    ~ChunkIterator() { WebPDemuxReleaseChunkIterator(&iter); }
};

// The caller makes sure that at + 2 lies inside the bytes, as the span does not check. The bytes
// 7F 07 00 give 0x77F, or 1919.
std::uint32_t le24(FileBytes b, std::size_t at) {
    return b[at] | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16;
}

// libwebp decodes a lossless frame whole into ARGB (four bytes a pixel) before it writes the
// picture, and the alpha plane of a lossy frame whole too (one byte a pixel): they and the picture
// must keep to the limit together.
void check_frame_buffers(const WebPIterator& frame, std::uint32_t canvas_width, std::uint32_t canvas_height,
                         PixelLayout layout) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK)
        return;  // WebPDecode says why
    // Widened before multiplying, so that the product cannot wrap in 32 bits.
    const std::uint64_t frame_pixels = std::uint64_t(frame.width) * std::uint64_t(frame.height);
    const bool lossless = features.format == 2;
    // An opaque lossless frame of 10000×10000 needs 400,000,000 bytes of ARGB beside 300,000,000
    // of RGB: refused, although the picture alone would fit. A lossy frame without alpha adds
    // nothing.
    const std::uint64_t frame_bytes = lossless ? 4 * frame_pixels : features.has_alpha ? frame_pixels : 0;
    const std::uint64_t picture_bytes = std::uint64_t(canvas_width) * canvas_height * bytes_per_pixel(layout);
    if (frame_bytes + picture_bytes > max_decoded_bytes)
        throw ImagingError("decoding the picture (" + std::to_string(canvas_width) + "×" +
                           std::to_string(canvas_height) + ") needs libwebp's " +
                           (lossless ? "ARGB copy of the lossless frame (" : "alpha plane of the frame (") +
                           std::to_string(frame_bytes >> 20) + " MiB) beside the picture (" +
                           std::to_string(picture_bytes >> 20) + " MiB), which would take more than 512 MiB");
}

}  // namespace

// The first chunk after "WEBP" gives the canvas: VP8X directly, VP8 and VP8L in their frame
// headers.
void check_webp_head(FileBytes head, std::uint64_t) {
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WEBP", 4) != 0)
        throw ImagingError("not a WebP file (it does not begin with \"RIFF\", a size and \"WEBP\")");
    // The furthest byte read below is 29, in the VP8X height and the VP8 height. A shorter head
    // passes unjudged.
    if (head.size() < 30) return;
    std::uint64_t width = 0, height = 0;
    if (std::memcmp(head.data() + 12, "VP8X", 4) == 0) {
        // VP8X stores each side less one, so a stored 1919 means 1920 pixels.
        width = 1 + std::uint64_t(le24(head, 24));
        height = 1 + std::uint64_t(le24(head, 27));
    } else if (std::memcmp(head.data() + 12, "VP8 ", 4) == 0 && head[23] == 0x9D && head[24] == 0x01 &&
               head[25] == 0x2A) {
        // The low 14 bits are the size; the top two hold a scaling hint that does not change the
        // decoded size.
        width = le16(head, 26) & 0x3FFF;
        height = le16(head, 28) & 0x3FFF;
    } else if (std::memcmp(head.data() + 12, "VP8L", 4) == 0 && head[20] == 0x2F) {
        const std::uint32_t bits = le32(head, 21);
        // Both sides less one are packed in 14 bits each, width lowest: 640×480 is stored as 639
        // and 479 << 14.
        width = 1 + (bits & 0x3FFF);
        height = 1 + (bits >> 14 & 0x3FFF);
    } else {
        return;
    }
    // Weighed as RGB, the smaller of the two layouts, since alpha is not settled yet; a picture
    // that fits only without alpha is not refused too early. A VP8 header can hold a zero side,
    // which is left to the decoder.
    if (width != 0 && height != 0) check_decoded_size(width, height, PixelLayout::rgb8);
}

// The first frame, on the full canvas. 8-bit RGB for an opaque picture that fills its canvas;
// otherwise 8-bit RGBA, with what the frame leaves uncovered 0 in all four channels.
void decode_webp(FileBytes file, Image& out) {
    check_webp_head(file, file.size());
    const WebPData data{file.data(), file.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial demuxer also accepts a file cut short and reports how far it got, which lets
    // truncation be told apart from a file that is not WebP.
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR || state == WEBP_DEMUX_PARSING_HEADER)
        throw ImagingError("not a valid WebP file");
    const std::uint32_t canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    check_decoded_size(canvas_width, canvas_height, PixelLayout::rgb8);
    if (state != WEBP_DEMUX_DONE) throw ImagingError("the file is truncated");
    const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    FrameIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame.iter)) throw ImagingError("the file holds no frame");
    const WebPIterator& first = frame.iter;
    if (!first.complete) throw ImagingError("the first frame is truncated");
    // The decoder writes at this offset in the samples, so a frame outside the canvas would write
    // past its rows. The sums are 64-bit and cannot wrap.
    if (first.x_offset < 0 || first.y_offset < 0 || first.width <= 0 || first.height <= 0 ||
        std::uint64_t(first.x_offset) + std::uint64_t(first.width) > canvas_width ||
        std::uint64_t(first.y_offset) + std::uint64_t(first.height) > canvas_height)
        throw ImagingError("the first frame lies outside the canvas");

    // Equal sides are enough: the check above then forces both offsets to 0.
    const bool covers_canvas = std::uint32_t(first.width) == canvas_width &&
                               std::uint32_t(first.height) == canvas_height;
    const bool alpha = first.has_alpha || (flags & ALPHA_FLAG) || !covers_canvas;
    const PixelLayout layout = alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    check_frame_buffers(first, canvas_width, canvas_height, layout);
    out.allocate(canvas_width, canvas_height, layout);
    // Must come before decoding, which writes the frame's rectangle only.
    if (!covers_canvas) std::memset(out.samples.data(), 0, out.byte_size());

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw ImagingError("decoder version mismatch");
    const std::size_t pixel_bytes = bytes_per_pixel(layout);
    // A frame at (20, 10) on a larger RGBA canvas starts 10 rows and 80 bytes in. The stride stays
    // that of the canvas, so each decoded row lands below the last.
    const std::size_t offset =
        std::size_t(first.y_offset) * out.row_bytes() + std::size_t(first.x_offset) * pixel_bytes;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.samples.data() + offset;
    config.output.u.RGBA.stride = static_cast<int>(out.row_bytes());
    // What is left from the frame's first pixel to the end of the samples, so that libwebp can
    // refuse a buffer too small for the frame.
    config.output.u.RGBA.size = out.byte_size() - offset;
    const VP8StatusCode status = WebPDecode(first.fragment.bytes, first.fragment.size, &config);
    // Runs before the status is looked at, so that the throw below skips no cleanup. The samples
    // are external memory and stay with the picture.
    WebPFreeDecBuffer(&config.output);
    // The step says "cannot decode the picture" itself: the reason is libwebp's, in words.
    if (status != VP8_STATUS_OK) throw ImagingError(status_text(status));

    if (flags & EXIF_FLAG) {
        ChunkIterator exif;
        if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &exif.iter)) {
            const ExifFacts facts = exif_facts({exif.iter.chunk.bytes, exif.iter.chunk.size});
            out.orientation = facts.orientation;
            out.taken_ms = facts.taken_ms;
            out.taken_offset_minutes = facts.taken_offset_minutes;
        }
    }
    if (flags & ICCP_FLAG) {
        ChunkIterator iccp;
        // The chunk's bytes lie in the file, so the profile is copied out before the iterator is
        // released.
        if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &iccp.iter))
            out.icc_profile.assign(iccp.iter.chunk.bytes, iccp.iter.chunk.bytes + iccp.iter.chunk.size);
    }
}

}  // namespace mosaiko
