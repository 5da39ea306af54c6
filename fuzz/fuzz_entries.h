#pragma once

// The entries the fuzz targets drive, shared with the test that replays the committed regression
// corpus, so that a saved input goes through exactly the code its target ran. Each entry returns
// normally when the code under test behaved: an ImagingError is the decoders' normal answer to a
// bad file. A broken promise of the code under test is thrown as std::logic_error, which the
// fuzzer reports as a crash and the replay test as a failure.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/plain/page.h"
#include "files/quoted.h"
#include "imaging/colour_profile.h"
#include "imaging/decode.h"
#include "imaging/exif.h"
#include "imaging/formats/byte_source.h"
#include "imaging/films/film_boxes.h"
#include "imaging/location/film_location_parts.h"
#include "imaging/orientation.h"
#include "imaging/picture_words.h"
#include "imaging/scratch.h"

namespace mosaiko::fuzz {

using Input = std::span<const std::uint8_t>;

// The whole input is a picture file, named so that its extension picks the decoder.
inline void decode_as(std::string_view extension, Input input) {
    Image out;
    try {
        decode_bytes(input, "fuzz." + std::string(extension), out);
    } catch (const ImagingError&) {
        return;
    }
    if (out.orientation != 1) throw std::logic_error("decode_bytes left the picture turned");
    if (out.width == 0 || out.height == 0) throw std::logic_error("decode_bytes returned an empty picture");
    if (out.byte_size() > max_decoded_bytes) throw std::logic_error("decode_bytes exceeded the decoded-size limit");
    // A step brings a picture with a profile to sRGB: damaged and hostile profiles go that way too.
    if (!out.icc_profile.empty()) convert_to_srgb(out, out.icc_profile);
    // Touch the first and the last sample, so that a picture whose buffer is smaller than its
    // size claims shows under AddressSanitizer.
    volatile std::uint8_t touch = out.samples.data()[0];
    touch = out.samples.data()[out.byte_size() - 1];
    (void)touch;
}

// The whole input is a picture file of a format whose rows may be fitted as they are read (a
// JPEG, PNG, PNM or TIFF): decoded whole, then as a step decodes a single thumbnail, from a
// descriptor, after reading what it will reserve from the file's structure (its chunks, its
// directory), and fitted into a bound small enough that nearly every picture is shrunk.
inline void decode_both_ways(std::string_view extension, Input input) {
    decode_as(extension, input);
    const std::string name = "fuzz." + std::string(extension);
    const int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_later{fd};
    if (!input.empty() && ::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("cannot write the input to its memory file");
    ::lseek(fd, 0, SEEK_SET);
    constexpr std::uint32_t bound = 8;
    (void)declared_decoding_bytes(fd, input.size(), name, bound, true);
    if (::lseek(fd, 0, SEEK_CUR) != 0) throw std::logic_error("declared_decoding_bytes moved the descriptor");
    Scratch scratch;
    try {
        const Image& picture = decode_picture_fitted(fd, input.size(), name, bound, scratch);
        if (&picture == &scratch.resized &&
            (picture.width > bound || picture.height > bound || picture.width == 0 || picture.height == 0))
            throw std::logic_error("decode_picture_fitted fitted the picture to the wrong size");
        if (picture.byte_size() > 0) {
            volatile std::uint8_t touch = picture.samples.data()[picture.byte_size() - 1];
            (void)touch;
        }
    } catch (const ImagingError&) {
    }
}

// The whole input is a film; its head picks the container's extension, as a phone, a camera or a
// browser would have named it, so that one target reaches every demuxer that films are read with.
inline void decode_film(Input input) {
    const auto begins_with = [&](std::string_view signature) {
        return input.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), input.begin(),
                          [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
    };
    decode_as(begins_with("\x1A\x45\xDF\xA3") ? "mkv" : begins_with("RIFF") ? "avi" : "mov", input);
}

// The whole input is the head of a film, read as MP4 and as Matroska by the reader that counts
// what it declares before FFmpeg sees it. It refuses exactly what passes a limit, and reads no
// more boxes than it may (one past the limit tells it to stop).
inline void count_film_declarations(Input input) {
    const ByteSource film = ByteSource::of_memory(FileBytes(input.data(), input.size()));
    for (const FilmDeclarations& declared : {quicktime_declarations(film), matroska_declarations(film)}) {
        if (declared.boxes > most_film_boxes + 1)
            throw std::logic_error("film_declarations: read past the limit of boxes");
        bool refused = false;
        try {
            refuse_excessive_declarations(declared);
        } catch (const ImagingError&) {
            refused = true;
        }
        if (refused != declared.past_a_limit())
            throw std::logic_error("film_declarations: refused other than its limits say");
    }
}

// The input is an EXIF block; the orientation it yields then turns a small picture, and the date
// it yields must lie where a valid EXIF date can: from 0001-01-01 00:00:00.000 less an offset of
// 14:00 to 9999-12-31 23:59:59.999 plus one of 14:00.
inline void read_orientation(Input input) {
    const ExifFacts facts = exif_facts(input);
    const int orientation = facts.orientation;
    if (orientation < 1 || orientation > 8) throw std::logic_error("exif_facts: orientation outside 1 to 8");
    constexpr std::int64_t earliest_ms = -62135596800000 - 14 * 3600000;
    constexpr std::int64_t latest_ms = 253402300799999 + 14 * 3600000;
    if (facts.taken_ms && (*facts.taken_ms < earliest_ms || *facts.taken_ms > latest_ms))
        throw std::logic_error("exif_facts: a date outside the years 1 to 9999");
    Image image;
    image.allocate(3, 2, PixelLayout::rgb8);
    for (std::size_t i = 0; i < image.byte_size(); ++i) image.samples.data()[i] = static_cast<std::uint8_t>(i);
    image.orientation = orientation;
    SampleBuffer scratch;
    apply_orientation(image, scratch);
    const bool transposed = orientation >= 5;
    if (image.width != (transposed ? 2u : 3u) || image.orientation != 1)
        throw std::logic_error("apply_orientation gave the wrong size");
}

// The input is a picture or a film whose location is taken out, its kind told by its head: a
// picture in place, a film by edits of its bytes. Hostile structures are refused with a reason,
// never read or written past; a film's edits lie inside the film.
inline void remove_location(Input input) {
    const auto begins_with = [&](std::string_view signature) {
        return input.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), input.begin(),
                          [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
    };
    const char* name = begins_with("\xFF\xD8")                  ? "fuzz.jpg"
                       : begins_with("\x89PNG")                 ? "fuzz.png"
                       : begins_with("RIFF")                    ? "fuzz.webp"
                       : begins_with("II") || begins_with("MM") ? "fuzz.dng"
                                                                : "fuzz.heic";
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    (void)remove_picture_location(bytes, name);
    const ByteSource film = ByteSource::of_memory(FileBytes(input.data(), input.size()));
    for (const auto clean : {movie_location_edits, matroska_location_edits}) {
        std::vector<ByteEdit> edits;
        if (clean(film, edits)) continue;
        for (const ByteEdit& edit : edits)
            if (edit.offset > input.size() || edit.bytes.size() > input.size() - edit.offset)
                throw std::logic_error("film_location_edits: an edit outside the film");
    }
}

inline std::string_view as_text(Input input) { return {reinterpret_cast<const char*>(input.data()), input.size()}; }

// The input holds the four names of a page line, separated by NUL bytes (missing ones empty).
inline void make_page_line(Input input) {
    std::string_view rest = as_text(input);
    std::string_view names[4];
    for (int i = 0; i < 4; ++i) {
        const auto nul = i < 3 ? rest.find('\0') : std::string_view::npos;
        names[i] = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    const std::string line = page_line(names[0], names[1], names[2], names[3]);
    // The names are escaped, so the line holds exactly one line feed, at its end, and its
    // attributes are never closed early by a quote from a name.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
        throw std::logic_error("page_line: a line feed inside the line");
    std::size_t quotes = 0;
    for (const char c : line) quotes += c == '"';
    if (quotes != 4) throw std::logic_error("page_line: a quote from a name reached the markup");
}

// The input is a path; its quoted form must be one printable line in double quotes.
inline void quote_path(Input input) {
    const std::string quoted = quoted_path(as_text(input));
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        throw std::logic_error("quoted_path: not in double quotes");
    for (const char c : quoted) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) throw std::logic_error("quoted_path: a control character left unescaped");
    }
}

// The input is a picture file whose own words are read: they must come out as text a caption can
// hold, one line of valid UTF-8 within the bound, whatever the file claims.
inline void read_words(Input input) {
    const PictureWords words = picture_words(input);
    for (const std::string* text : {&words.title, &words.description}) {
        if (text->size() > most_word_bytes) throw std::logic_error("picture_words: words past the bound");
        for (const char c : *text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                throw std::logic_error("picture_words: a control character");
        if (clean_words({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()}) != *text)
            throw std::logic_error("picture_words: words that are not clean text");
    }
}

struct Target {
    const char* name;  // the fuzz target's name, and its folder in the regression corpus
    void (*run)(Input);
};

// Every fuzz target; fuzz/CMakeLists.txt builds one program per row.
inline constexpr Target targets[] = {
    {"fuzz_png", [](Input in) { decode_both_ways("png", in); }},
    {"fuzz_jpeg", [](Input in) { decode_both_ways("jpg", in); }},
    {"fuzz_gif", [](Input in) { decode_as("gif", in); }},
    {"fuzz_webp", [](Input in) { decode_as("webp", in); }},
    {"fuzz_pnm", [](Input in) { decode_both_ways("pam", in); }},
    {"fuzz_tiff", [](Input in) { decode_both_ways("tif", in); }},
    {"fuzz_tga", [](Input in) { decode_as("tga", in); }},
    {"fuzz_dds", [](Input in) { decode_as("dds", in); }},
    {"fuzz_bmp", [](Input in) { decode_as("bmp", in); }},
    {"fuzz_ico", [](Input in) { decode_as("ico", in); }},
    {"fuzz_hdr", [](Input in) { decode_as("hdr", in); }},
    {"fuzz_exr", [](Input in) { decode_as("exr", in); }},
    {"fuzz_farbfeld", [](Input in) { decode_as("ff", in); }},
    {"fuzz_qoi", [](Input in) { decode_as("qoi", in); }},
    {"fuzz_heif", [](Input in) { decode_as("heic", in); }},
    {"fuzz_raw", [](Input in) { decode_as("dng", in); }},
    {"fuzz_film", decode_film},
    {"fuzz_film_boxes", count_film_declarations},
    {"fuzz_orientation", read_orientation},
    {"fuzz_picture_words", read_words},
    {"fuzz_location", remove_location},
    {"fuzz_page_line", make_page_line},
    {"fuzz_quoted", quote_path},
};

inline const Target* find_target(std::string_view name) {
    for (const Target& target : targets)
        if (name == target.name) return &target;
    return nullptr;
}

}  // namespace mosaiko::fuzz
