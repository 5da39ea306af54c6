#include "imaging/thumbnail.h"

#include <jpeglib.h>
#include <libraw/libraw.h>
#include <libheif/heif.h>
#include <oneapi/tbb/task_arena.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "imaging/colour_profile.h"
#include "imaging/decode.h"
#include "imaging/exif.h"
#include "imaging/films/film_readers.h"
#include "imaging/picture_words.h"
#include "imaging/resampling/fit.h"
#include "imaging/resampling/resample.h"
#include "imaging/scratch.h"
#include "imaging/worker_memory.h"

namespace mosaiko {

namespace {

// Each worker thread's memory for its pictures.
Scratch& this_threads_scratch() { return this_workers_memory().scratch; }

// The size of `request`'s rendition of a w × h picture.
Size rendition_size(std::uint32_t w, std::uint32_t h, const RenditionRequest& request) {
    if (request.kind == RenditionKind::display && std::max(w, h) <= request.bound) return {w, h};
    return fit_into_square(w, h, request.bound);
}

// Fits `picture` for `request` into scratch.resized, unless it fits already; answers what to encode.
const Image& fitted(const Image& picture, const RenditionRequest& request, Scratch& scratch) {
    const Size target = rendition_size(picture.width, picture.height, request);
    if (target == Size{picture.width, picture.height}) return picture;
    // Isolated: while this worker waits for the last rows it must not take up another picture,
    // which would reuse its scratch memory under the suspended one.
    tbb::this_task_arena::isolate([&] { resample(picture, target.width, target.height, scratch.resized); });
    return scratch.resized;
}

// Brings a rendition of the decoded picture to sRGB, in place, when the picture carries a profile:
// the rendition, never the whole picture, which is far cheaper.
void bring_to_srgb(const Image& rendition, Scratch& scratch) {
    if (scratch.decoded.icc_profile.empty()) return;
    Image& target = &rendition == &scratch.resized ? scratch.resized : scratch.decoded;
    convert_to_srgb(target, scratch.decoded.icc_profile);
}

EncodedPicture encoded(const Image& rendition, const RenditionRequest& request) {
    try {
        if (request.kind == RenditionKind::display) return encode_jpeg(rendition, static_cast<int>(request.quality));
        return encode_webp(rendition, request.quality);
    } catch (const EncodeError&) {
        throw;
    } catch (const ImagingError& error) {
        throw EncodeError(error.what());
    }
}

// What the decoding learnt beside the samples: the upright size (the fused path never holds the
// picture whole, so it comes from the scratch memory's record), the date, a film's length and what
// to tell of it; and what the file's bytes, read whole, say beside the picture: its words, and the
// date of a camera RAW file, whose decoder gives none, from its TIFF directory.
void record_facts(MadePicture& made, const Scratch& scratch) {
    made.width = scratch.picture_width;
    made.height = scratch.picture_height;
    made.taken_ms = scratch.decoded.taken_ms;
    made.taken_offset_minutes = scratch.decoded.taken_offset_minutes;
    if (scratch.decoded.cut_short) made.note = "the file is cut short; the part that is there is shown";
    made.duration_ms = scratch.decoded.duration_ms;
    if (made.streamed) return;
    const std::span<const std::uint8_t> file(scratch.file.data(), scratch.file.size());
    PictureWords words = picture_words(file);
    made.title = std::move(words.title);
    made.description = std::move(words.description);
    if (!made.taken_ms) {
        const ExifFacts facts = exif_facts(file);
        made.taken_ms = facts.taken_ms;
        made.taken_offset_minutes = facts.taken_offset_minutes;
    }
}

}  // namespace

MadePicture::MadePicture(MadePicture&& other) noexcept
    : renditions(std::move(other.renditions)),
      width(other.width),
      height(other.height),
      taken_ms(other.taken_ms),
      taken_offset_minutes(other.taken_offset_minutes),
      title(std::move(other.title)),
      description(std::move(other.description)),
      duration_ms(other.duration_ms),
      streamed(other.streamed),
      note(std::move(other.note)),
      scratch_(other.scratch_) {
    other.scratch_ = nullptr;
}

MadePicture::~MadePicture() {
    if (scratch_ != nullptr) scratch_->trim();
}

std::span<const std::uint8_t> MadePicture::file_bytes() const { return {scratch_->file.data(), scratch_->file.size()}; }

MadePicture make_renditions(int fd, std::uint64_t file_size, std::string_view file_name,
                            std::span<const RenditionRequest> requests) {
    Scratch& scratch = this_threads_scratch();
    MadePicture made(scratch);  // trims the scratch memory however this ends
    made.streamed = is_film(file_name);
    if (requests.size() == 1 && requests[0].kind == RenditionKind::thumbnail) {
        // A JPEG, PNG, PNM or TIFF may come back already fitted: resampled while it was read.
        const Image& picture = decode_picture_fitted(fd, file_size, file_name, requests[0].bound, scratch);
        const bool fused = &picture == &scratch.resized;
        record_facts(made, scratch);
        const Image& rendition = fused ? picture : fitted(picture, requests[0], scratch);
        bring_to_srgb(rendition, scratch);
        made.renditions.push_back(encoded(rendition, requests[0]));
        return made;
    }
    // Several renditions: the picture decoded whole once, each fitted from it. The largest
    // rendition's bound lets a RAW file give its preview or a half-size development.
    std::uint32_t largest = 0;
    for (const RenditionRequest& request : requests) largest = std::max(largest, request.bound);
    const Image& picture = decode_picture_whole(fd, file_size, file_name, largest, scratch);
    record_facts(made, scratch);
    for (const RenditionRequest& request : requests) {
        const Image& rendition = fitted(picture, request, scratch);
        if (&rendition == &picture && scratch.decoded.icc_profile.empty()) {
            made.renditions.push_back(encoded(picture, request));  // in sRGB already: encoded as it is
        } else if (&rendition == &picture) {
            // Brought to sRGB in a copy, so that the next rendition is fitted from the picture as decoded.
            scratch.resized.allocate(picture.width, picture.height, picture.layout);
            std::copy_n(picture.samples.data(), picture.byte_size(), scratch.resized.samples.data());
            bring_to_srgb(scratch.resized, scratch);
            made.renditions.push_back(encoded(scratch.resized, request));
        } else {
            bring_to_srgb(rendition, scratch);
            made.renditions.push_back(encoded(rendition, request));
        }
    }
    return made;
}

std::uint64_t renditions_peak_bytes(int fd, std::uint64_t file_size, std::string_view file_name,
                                    std::span<const RenditionRequest> requests) {
    // One thumbnail is fitted while it is decoded where the decoder can (make_renditions).
    const bool fitted = requests.size() == 1 && requests[0].kind == RenditionKind::thumbnail;
    std::uint32_t largest = 0;
    for (const RenditionRequest& request : requests) largest = std::max(largest, request.bound);
    std::optional<std::uint64_t> profile_bytes;
    const std::optional<std::uint64_t> declared =
        declared_decoding_bytes(fd, file_size, file_name, largest, fitted, &profile_bytes);
    if (declared == 0) return head_bytes;  // refused before it is read whole
    // What a step may hold beside the file (orientation.h): the picture and a turned copy, or the
    // decoder's rows.
    // A header that declares no size is taken at a 50-megapixel picture's RGBA samples (more than
    // phones and most cameras give; a larger one is still refused at the per-picture limit), or
    // at 64 times the file's bytes where that is less: a short clip, a small preview.
    constexpr std::uint64_t undeclared_picture_bytes = 50'000'000 * 4;
    const std::uint64_t decoding = declared.value_or(std::min(undeclared_picture_bytes, 64 * file_size));
    std::uint64_t peak = decoding + decoding / 5;
    if (!is_film(file_name)) {
        peak += file_size;
        // The embedded profile: the decoder's copy, the picture's and what lcms parses of it, each
        // its size where the header tells it, else at most the file's and the 255 chunks of
        // 65,519 bytes a JPEG can carry.
        peak += 3 * profile_bytes.value_or(std::min<std::uint64_t>(file_size, 255 * 65519));
    }
    // Each rendition's samples (RGBA at the most) and its encoder's output.
    for (const RenditionRequest& request : requests) peak += 2 * 4 * std::uint64_t(request.bound) * request.bound;
    return peak;
}

void release_kept_memory() {
    Scratch& scratch = this_threads_scratch();
    for (SampleBuffer* buffer : {&scratch.file, &scratch.decoded.samples, &scratch.resized.samples}) buffer->release();
    scratch.stream.release();
    // What the decoders freed stays in the C library's arenas (one per thread, blocks of up to
    // 32 MiB kept for reuse) unless it is handed back: without this, fifteen workers kept hundreds
    // of megabytes that no reservation counts.
    malloc_trim(0);
}

std::string picture_versions() {
    std::string versions = "mosaiko " MOSAIKO_VERSION;
    const int webp_encoder = WebPGetEncoderVersion();
    const int webp_decoder = WebPGetDecoderVersion();
    versions += "; libwebp " + std::to_string(webp_encoder) + "/" + std::to_string(webp_decoder);
    versions += "; libjpeg-turbo " + std::to_string(LIBJPEG_TURBO_VERSION_NUMBER);
    versions += std::string("; spng ") + spng_version_string();
    versions += std::string("; libheif ") + heif_get_version();
    const std::string tiff = TIFFGetVersion();
    versions += "; " + tiff.substr(0, tiff.find('\n'));
    versions += std::string("; LibRaw ") + libraw_version();  // linked in: asking costs nothing
    return versions;
}

std::optional<std::string> film_versions() {
    if (film_library_versions == nullptr) return std::nullopt;
    try {
        return film_library_versions();
    } catch (const ImagingError&) {
        return std::nullopt;  // each film's step says why, when it decodes
    }
}

bool is_picture_name(std::string_view file_name) { return has_reader_for(file_name); }
bool is_film_name(std::string_view file_name) { return is_film(file_name); }
std::string_view film_mime_types(std::string_view file_name) { return film_types(file_name); }
std::string extension_of_name(std::string_view file_name) { return extension_of(file_name); }

}  // namespace mosaiko
