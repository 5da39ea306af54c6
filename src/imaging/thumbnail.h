#pragma once

// Making a picture's renditions for the gallery, the one entry point the gallery uses: from the
// file's open descriptor to encoded pictures, with everything in between owned here (reading the
// file whole, decoding it upright, fitting each rendition once, resampling, bringing it to sRGB,
// encoding), and what a page needs to know of the picture without decoding it again (its size and
// each rendition's, the date it was taken,
// the words it gives itself, a film's length). Each worker thread has its own scratch memory, kept
// from picture to picture (a photo's buffers cost more in page faults than in decoding) and
// trimmed when a picture is let go.
//
// Trade-offs: a picture's file is read whole, so that the caller can hash and copy the very bytes
// that were decoded; a film's, which can be gigabytes, is read in pieces through the descriptor,
// and the caller copies it from there; a single rendition of a JPEG, PNG, PNM or TIFF in strips is
// fitted while it is decoded (the fast path, which never holds the whole picture), while
// several renditions decode the picture whole once and resample it for each.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/encode.h"
#include "imaging/image.h"

namespace mosaiko {

struct Scratch;

// A rendition that was decoded but could not be encoded: the step says "cannot encode".
struct EncodeError : ImagingError {
    using ImagingError::ImagingError;
};

// What a rendition is for, which decides how it is fitted and encoded.
enum class RenditionKind {
    // Fitted into the bound × bound square by the fit's own rule (a small picture grows to it),
    // lossy WebP of the request's quality.
    thumbnail,
    // Made smaller to fit the square, never larger, baseline JPEG of the request's quality (a
    // number from 1 to 100) with no metadata: what a browser shows of a picture at full screen.
    display,
};

// One rendition to make.
struct RenditionRequest {
    std::uint32_t bound;
    float quality;
    RenditionKind kind = RenditionKind::thumbnail;
};

// What making a picture's renditions gave. It borrows the calling thread's scratch memory: the
// file's bytes stay valid until it is destroyed, which trims that memory. One per thread at a time.
class MadePicture {
public:
    MadePicture(const MadePicture&) = delete;
    MadePicture& operator=(const MadePicture&) = delete;
    MadePicture(MadePicture&& other) noexcept;
    ~MadePicture();

    std::vector<EncodedPicture> renditions;  // one per request, in the requests' order
    // The picture's size in pixels as decoded and turned upright, before any fit: what a page
    // needs to lay out a larger rendition without decoding the picture again.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // When the picture was taken, in milliseconds since 1970 (ExifFacts::taken_ms); empty when
    // its file does not say.
    std::optional<std::int64_t> taken_ms;
    int taken_offset_minutes = 0;  // the camera clock's offset from UTC then (ExifFacts)
    // The title and description the file gives itself (picture_words.h: plain text, still to be
    // escaped by whoever shows it); empty when it gives none.
    std::string title;
    std::string description;
    std::optional<std::int64_t> duration_ms;  // how long a film runs; empty for a picture
    // Whether the file was read in pieces through its descriptor (a film) instead of whole: its
    // bytes are then not kept, and file_bytes() is empty.
    bool streamed = false;
    // What the user should be told of the picture that did not keep it from being made, said once
    // with the file's name ("the file is cut short; the part that is there is shown"); empty when
    // nothing.
    std::optional<std::string> note;
    // The file's bytes as they were read and decoded, unless streamed.
    std::span<const std::uint8_t> file_bytes() const;

private:
    friend MadePicture make_renditions(int, std::uint64_t, std::string_view, std::span<const RenditionRequest>);
    explicit MadePicture(Scratch& scratch) : scratch_(&scratch) {}
    Scratch* scratch_;
};

// Reads the regular file open for reading at its start as `fd`, of `file_size` bytes, decodes it
// with the decoder its name `file_name` picks, and makes each requested rendition. Throws
// ImagingError with the reason ("PNG: …"), or EncodeError when a rendition cannot be encoded.
MadePicture make_renditions(int fd, std::uint64_t file_size, std::string_view file_name,
                            std::span<const RenditionRequest> requests);

// The most memory make_renditions will hold at once for the file open for reading as `fd`, of
// `file_size` bytes, learnt from its header alone through `fd` (read at offsets: the descriptor's
// offset stays at the start), by the rule that bounds every picture: the file's bytes where it is
// read whole, the decoded samples or the decoder's buffers its header declares, a fifth more for
// turning and the decoder's rows, the renditions, and the colour profile's copies. A header that
// declares no size (a film) is taken at a 50-megapixel picture's, or at 64 times the file's bytes
// where that is less.
// Never throws: a file that cannot be read is taken at what reading its head costs.
std::uint64_t renditions_peak_bytes(int fd, std::uint64_t file_size, std::string_view file_name,
                                    std::span<const RenditionRequest> requests);

// Gives back all the memory this thread keeps from picture to picture (photo-sized buffers stay
// otherwise, for the next picture): for a worker whose kept memory a picture waiting for the
// job's budget needs. Not while a MadePicture of this thread lives.
void release_kept_memory();

// The versions of Mosaiko and of the libraries that shape a picture's renditions, as one line:
// what an update run compares to know that a thumbnail would come out the same. A film's poster
// is shaped by FFmpeg's libraries as well, whose versions film_versions gives.
std::string picture_versions();

// The versions of FFmpeg's libraries, which shape a film's poster ("libavformat 59.27.100, …"),
// or nothing when no film can be made here (the film library is left out, or cannot be loaded:
// each film then fails with the reason). The first call may load the film library, which costs
// tens of milliseconds and megabytes a run of pictures alone has no use for: ask only for films.
// Safe to call from any thread.
std::optional<std::string> film_versions();

// A film that not every browser plays as it is (anything but H.264 or AV1 with AAC in MP4, or VP8,
// VP9 or AV1 with Opus or Vorbis in WebM) gets a web version on an album site: H.264 and AAC in
// MP4, made through the descriptor its poster was read from (film_readers.h).
// Whether the film open for reading as `fd`, of `file_size` bytes, needs one, from its header
// alone. Throws ImagingError when its header cannot be read or no film can be read here.
bool film_needs_web_version(int fd, std::uint64_t file_size, std::string_view file_name);
// Writes its web version, at most `bound` pixels on the long edge, to `out_fd` (open for reading
// and writing, empty). Takes about the film's length on one core for a phone's 1080p film; given
// twenty times its length and a minute before it is stopped. Throws ImagingError with the reason.
void write_web_film(int fd, std::uint64_t file_size, std::string_view file_name, std::uint32_t bound, int out_fd);
// The most memory making a web version of `bound` holds beside what decoding the film's poster
// holds (renditions_peak_bytes), which its decoding holds again: the encoder's frames.
std::uint64_t web_film_peak_bytes(std::uint32_t bound);

// What the format table knows of a file by its name alone, for the gallery: whether a reader
// takes it (what an album site counts as a picture), whether it names a film (MP4, MOV, WebM, …),
// whose renditions are made from its poster, the MIME types a browser may know a film by
// ("video/quicktime video/mp4"; empty for a picture), and its extension as the table reads it
// (after the last ".", ASCII lower case).
bool is_picture_name(std::string_view file_name);
bool is_film_name(std::string_view file_name);
std::string_view film_mime_types(std::string_view file_name);
std::string extension_of_name(std::string_view file_name);

// Copies without where they were taken (`--originals no-location`): the GPS data, and the camera's
// and lens's serial numbers, overwritten where they lie in the file's own metadata (EXIF and XMP;
// a film's location atoms and tags), every other byte kept, so that the copy is the original a
// visitor would download less what it tells of its taker. How a file is cleaned, by its name:
enum class LocationCleaning {
    nothing_to_clean,  // a format with no place for metadata (BMP, QOI, PNM…): copied as it is
    picture,           // remove_picture_location, on the bytes held whole
    film,              // film_location_edits, read through the film's descriptor
    impossible,        // a format Mosaiko cannot clean (GIF, EXR, CR3, RAF, AVI…): published without a copy
};
LocationCleaning location_cleaning_of(std::string_view file_name);

// Cleans a picture's bytes (of a `picture` kind) in place; why not, in a person's words ("its
// JPEG segments are damaged"), when its metadata cannot be read to the end: such a file may hold
// the very position asked for, and must not be published.
std::optional<std::string> remove_picture_location(std::span<std::uint8_t> file, std::string_view file_name);

// Bytes to put in place of a film's own, at `offset`, in its copy.
struct ByteEdit {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};
// The edits that take a film's location out (MP4, MOV and 3GP: "©xyz", "loci", the location keys
// of Apple's metadata, XMP; Matroska and WebM: location tags), found by reading its headers
// through `fd`, of `file_size` bytes; or why they cannot be found.
std::optional<std::string> film_location_edits(int fd, std::uint64_t file_size, std::string_view file_name,
                                               std::vector<ByteEdit>& edits);

}  // namespace mosaiko
