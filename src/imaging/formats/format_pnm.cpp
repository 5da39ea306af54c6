#include <cstdint>
// Index of this file, in order (it runs past 300 lines):
// - is_space
// - is_digit
// - check_maxval
// - read_classic_header
// - next_line: one line of a PAM header, without its line end
// - read_pam_header
// - read_header
// - sample_too_large
// - decode_raw_bitmap
// - decode_raw_samples
// - decode_plain: the plain (ASCII) variants
// - check_size
// - check_pnm_head
// - decode_pnm_into: every PNM picture comes out as 8-bit RGB, or RGBA for PAM pictures with alpha, so that grey
// - decode_pnm
// - decode_pnm_fitted
// - pnm_fitted_bytes: a raw raster is read in place, the file being whole in memory

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/formats/fitted_rows.h"
#include "imaging/formats/formats.h"

namespace mosaiko {

namespace {

// The six ASCII whitespace characters, tested by hand so that the result does not depend on the
// locale as isspace does.
bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// What the header says about the raster that follows it.
struct PnmHeader {
    char kind = 0;  // '1' … '7', the digit of the magic number
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;  // samples per pixel in the file: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    // Stays 1 for P1 and P4, whose headers carry no maximum.
    std::uint32_t maxval = 1;
    // Counted from the start of the file. For raw kinds it is the first byte of the raster; for
    // plain kinds it is just past the last header digit, with whitespace or comments possibly
    // still to come.
    std::size_t raster_offset = 0;

    bool plain() const { return kind == '1' || kind == '2' || kind == '3'; }
    bool bitmap() const { return kind == '1' || kind == '4'; }  // PBM: one bit per pixel, 1 is black
    bool has_alpha() const { return depth == 2 || depth == 4; }
    PixelLayout layout() const { return has_alpha() ? PixelLayout::rgba8 : PixelLayout::rgb8; }
};

// Reads the whitespace-separated numbers of the P1–P6 header, where "#" starts a comment that runs
// to the end of the line.
class HeaderReader {
public:
    HeaderReader(FileBytes file, std::size_t position) : file_(file), position_(position) {}

    // Skips to the next number and leaves the position on the byte right after its last digit,
    // which raster_start depends on. `what` only names the number in error messages.
    std::uint32_t number(const char* what) {
        skip_space_and_comments();
        if (position_ >= file_.size()) throw ImagingError("the header ends early, before the " + std::string(what));
        if (!is_digit(file_[position_])) throw ImagingError(std::string("the ") + what + " is not a number");
        std::uint64_t value = 0;
        while (position_ < file_.size() && is_digit(file_[position_])) {
            value = value * 10 + (file_[position_] - '0');
            // Tested after every digit, so the value is at most 32 bits wide before the next
            // multiplication by ten and the 64-bit sum cannot wrap, however long the run of
            // digits.
            if (value > 0xFFFFFFFFu) throw ImagingError(std::string("the ") + what + " is too large");
            ++position_;
        }
        return static_cast<std::uint32_t>(value);
    }

    // The raw raster starts after exactly one whitespace character following the last number.
    std::size_t raster_start() {
        // Must follow the last number() call directly. Skipping more than one whitespace character
        // here would eat pixels, since a raw sample may itself be 0x20 or 0x0A.
        if (position_ >= file_.size()) throw ImagingError("the header ends early, before the pixel data");
        if (!is_space(file_[position_])) throw ImagingError("no whitespace between the header and the pixel data");
        return position_ + 1;
    }

    std::size_t position() const { return position_; }

private:
    // A comment is skipped up to its line end, not past it; the line end is then taken as
    // whitespace by the next turn of the loop.
    void skip_space_and_comments() {
        while (position_ < file_.size()) {
            if (is_space(file_[position_])) {
                ++position_;
            } else if (file_[position_] == '#') {
                while (position_ < file_.size() && file_[position_] != '\n' && file_[position_] != '\r') ++position_;
            } else {
                return;
            }
        }
    }

    FileBytes file_;
    std::size_t position_;
};

// Zero would divide by zero in scale_table. The upper bound keeps a raw sample within two bytes
// and the table within 65536 entries.
void check_maxval(std::uint32_t maxval) {
    if (maxval == 0) throw ImagingError("the maximum sample value is 0");
    if (maxval > 65535) throw ImagingError("the maximum sample value " + std::to_string(maxval) + " is above 65535");
}

PnmHeader read_classic_header(FileBytes file, char kind) {
    PnmHeader header;
    header.kind = kind;
    HeaderReader reader(file, 2);
    header.width = reader.number("width");
    header.height = reader.number("height");
    // Bitmaps have no maximum in the header: asking for one would swallow the first pixels of a P1
    // picture as a number.
    if (!header.bitmap()) {
        header.maxval = reader.number("maximum sample value");
        check_maxval(header.maxval);
    }
    header.depth = (kind == '3' || kind == '6') ? 3 : 1;
    header.raster_offset = header.plain() ? reader.position() : reader.raster_start();
    return header;
}

// One line of a PAM header, without its line end; leading whitespace removed.
std::string_view next_line(FileBytes file, std::size_t& position) {
    if (position >= file.size()) throw ImagingError("the PAM header ends early, before ENDHDR");
    const std::size_t start = position;
    while (position < file.size() && file[position] != '\n') ++position;
    // A last line without a line feed is refused even if it reads ENDHDR, because the raster
    // starts after that line feed.
    if (position >= file.size()) throw ImagingError("the PAM header ends early, before ENDHDR");
    // The view points into the file's bytes and is valid only as long as they are. It is trimmed
    // at the back as well, so a line ending in CR LF does not keep its CR.
    std::string_view line(reinterpret_cast<const char*>(file.data()) + start, position - start);
    ++position;  // the line feed
    while (!line.empty() && is_space(static_cast<std::uint8_t>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && is_space(static_cast<std::uint8_t>(line.back()))) line.remove_suffix(1);
    return line;
}

// The whole value must be digits: "12 34" is refused, not read as 12.
std::uint32_t pam_number(std::string_view text, const char* keyword) {
    if (text.empty()) throw ImagingError(std::string("PAM ") + keyword + " has no value");
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(static_cast<std::uint8_t>(c)))
            throw ImagingError(std::string("PAM ") + keyword + " is not a number: \"" + std::string(text) + "\"");
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) throw ImagingError(std::string("PAM ") + keyword + " is too large");
    }
    return static_cast<std::uint32_t>(value);
}

struct TupleType {
    const char* name;
    std::uint32_t depth;
};

constexpr TupleType tuple_types[] = {
    {"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
    {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4},
};

PnmHeader read_pam_header(FileBytes file) {
    PnmHeader header;
    header.kind = '7';
    std::size_t position = 2;
    if (position >= file.size() || !is_space(file[position]))
        throw ImagingError("no line end after the PAM magic number");
    bool seen_width = false, seen_height = false, seen_depth = false, seen_maxval = false;
    std::string tuple_type;
    for (;;) {
        const std::string_view line = next_line(file, position);
        if (line.empty() || line.front() == '#') continue;
        std::size_t split = 0;
        while (split < line.size() && !is_space(static_cast<std::uint8_t>(line[split]))) ++split;
        const std::string_view keyword = line.substr(0, split);
        std::string_view value = line.substr(split);
        while (!value.empty() && is_space(static_cast<std::uint8_t>(value.front()))) value.remove_prefix(1);
        if (keyword == "ENDHDR") break;
        if (keyword == "WIDTH") {
            header.width = pam_number(value, "WIDTH");
            seen_width = true;
        } else if (keyword == "HEIGHT") {
            header.height = pam_number(value, "HEIGHT");
            seen_height = true;
        } else if (keyword == "DEPTH") {
            header.depth = pam_number(value, "DEPTH");
            seen_depth = true;
        } else if (keyword == "MAXVAL") {
            header.maxval = pam_number(value, "MAXVAL");
            seen_maxval = true;
        } else if (keyword == "TUPLTYPE") {
            // Several TUPLTYPE lines join with a space.
            if (!tuple_type.empty()) tuple_type += ' ';
            tuple_type += value;
        } else {
            throw ImagingError("unknown PAM header line \"" + std::string(line.substr(0, 60)) + "\"");
        }
    }
    if (!seen_width || !seen_height || !seen_depth || !seen_maxval)
        throw ImagingError("the PAM header lacks one of WIDTH, HEIGHT, DEPTH and MAXVAL");
    check_maxval(header.maxval);
    if (tuple_type.empty()) {
        // Without a tuple type the depth alone tells grey, grey with alpha, RGB or RGBA.
        if (header.depth < 1 || header.depth > 4)
            throw ImagingError("PAM DEPTH " + std::to_string(header.depth) + " without a TUPLTYPE is not supported");
    } else {
        const TupleType* known = nullptr;
        for (const TupleType& candidate : tuple_types)
            if (tuple_type == candidate.name) known = &candidate;
        if (known == nullptr) throw ImagingError("PAM TUPLTYPE \"" + tuple_type + "\" is not supported");
        if (known->depth != header.depth)
            throw ImagingError("PAM DEPTH " + std::to_string(header.depth) + " does not match TUPLTYPE " + tuple_type +
                               " (" + std::to_string(known->depth) + ")");
    }
    header.raster_offset = position;
    return header;
}

PnmHeader read_header(FileBytes file) {
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '7')
        throw ImagingError("not a PNM file (no P1 to P7 magic number)");
    const char kind = static_cast<char>(file[1]);
    return kind == '7' ? read_pam_header(file) : read_classic_header(file, kind);
}

// Maps every sample value 0 … maxval to 0 … 255, rounded to nearest.
std::vector<std::uint8_t> scale_table(std::uint32_t maxval) {
    std::vector<std::uint8_t> table(std::size_t(maxval) + 1);
    // Adding half the divisor rounds to nearest: with maxval 1023, sample 512 gives (130560 + 511)
    // / 1023 = 128, where plain truncation would give 127. At the largest maxval, 65535, the sum
    // is about 16.7 million and fits in 32 bits.
    for (std::uint32_t v = 0; v <= maxval; ++v) table[v] = static_cast<std::uint8_t>((v * 255u + maxval / 2) / maxval);
    return table;
}

// Writes one pixel of `depth` samples (already scaled to 8 bits) as RGB or RGBA.
inline std::uint8_t* put_pixel(std::uint8_t* out, const std::uint8_t* s, std::uint32_t depth) {
    switch (depth) {
    case 1: out[0] = out[1] = out[2] = s[0]; return out + 3;
    case 2:
        out[0] = out[1] = out[2] = s[0];
        out[3] = s[1];
        return out + 4;
    case 3:
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
        return out + 3;
    default:
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
        out[3] = s[3];
        return out + 4;
    }
}

[[noreturn]] void sample_too_large(std::uint32_t value, std::uint32_t maxval) {
    throw ImagingError("a sample value " + std::to_string(value) + " is above the maximum " + std::to_string(maxval));
}

void decode_raw_bitmap(FileBytes file, const PnmHeader& header, RowTarget& out) {
    const std::size_t row_bytes = (std::size_t(header.width) + 7) / 8;
    for (std::uint32_t y = 0; y < header.height; ++y) {
        const std::uint8_t* in = file.data() + header.raster_offset + y * row_bytes;
        std::uint8_t* pixel = out.row(y);
        for (std::uint32_t x = 0; x < header.width; ++x, pixel += 3) {
            const bool black = (in[x >> 3] >> (7 - (x & 7))) & 1;
            pixel[0] = pixel[1] = pixel[2] = black ? 0 : 255;
        }
        out.row_done(y);
    }
}

void decode_raw_samples(FileBytes file, const PnmHeader& header, RowTarget& out) {
    // 8-bit RGB and RGBA rasters are already in our layout.
    if (header.maxval == 255 && (header.depth == 3 || header.depth == 4)) {
        const std::size_t row_bytes = std::size_t(header.width) * header.depth;
        for (std::uint32_t y = 0; y < header.height; ++y) {
            std::memcpy(out.row(y), file.data() + header.raster_offset + y * row_bytes, row_bytes);
            out.row_done(y);
        }
        return;
    }
    const std::vector<std::uint8_t> table = scale_table(header.maxval);
    const bool wide = header.maxval > 255;
    const std::uint8_t* in = file.data() + header.raster_offset;
    std::uint8_t scaled[4];
    for (std::uint32_t y = 0; y < header.height; ++y) {
        std::uint8_t* pixel = out.row(y);
        for (std::uint32_t x = 0; x < header.width; ++x) {
            for (std::uint32_t c = 0; c < header.depth; ++c) {
                std::uint32_t value = *in++;
                if (wide) value = value << 8 | *in++;  // 16-bit samples are big-endian
                if (value > header.maxval) sample_too_large(value, header.maxval);
                scaled[c] = table[value];
            }
            pixel = put_pixel(pixel, scaled, header.depth);
        }
        out.row_done(y);
    }
}

// The plain (ASCII) variants: decimal samples separated by whitespace; P1 digits need none.
void decode_plain(FileBytes file, const PnmHeader& header, RowTarget& out) {
    const std::vector<std::uint8_t> table = scale_table(header.maxval);
    std::size_t position = header.raster_offset;
    auto next_sample = [&]() -> std::uint32_t {
        while (position < file.size()) {
            const std::uint8_t c = file[position];
            if (is_space(c)) {
                ++position;
            } else if (c == '#') {
                while (position < file.size() && file[position] != '\n' && file[position] != '\r') ++position;
            } else {
                break;
            }
        }
        if (position >= file.size()) throw ImagingError("the file ends before the pixel data does");
        if (!is_digit(file[position])) throw ImagingError("the pixel data holds something other than a number");
        if (header.bitmap()) return static_cast<std::uint32_t>(file[position++] - '0');
        std::uint32_t value = 0;
        while (position < file.size() && is_digit(file[position])) {
            value = value * 10 + (file[position++] - '0');
            if (value > header.maxval) sample_too_large(value, header.maxval);
        }
        return value;
    };
    std::uint8_t scaled[4];
    for (std::uint32_t y = 0; y < header.height; ++y) {
        std::uint8_t* pixel = out.row(y);
        for (std::uint32_t x = 0; x < header.width; ++x) {
            for (std::uint32_t c = 0; c < header.depth; ++c) {
                const std::uint32_t value = next_sample();
                if (header.bitmap()) {
                    if (value > 1) throw ImagingError("a PBM pixel is neither 0 nor 1");
                    scaled[c] = value ? 0 : 255;
                } else {
                    scaled[c] = table[value];
                }
            }
            pixel = put_pixel(pixel, scaled, header.depth);
        }
        out.row_done(y);
    }
}

void check_size(const PnmHeader& header) {
    // The size is judged in the layout delivered, not as stored: a one-bit picture still comes out
    // with three bytes a pixel.
    as_format_reason([&] { check_decoded_size(header.width, header.height, header.layout()); });
}

}  // namespace

void check_pnm_head(FileBytes head, std::uint64_t file_size) {
    // With the whole file at hand, a header error is final and is thrown to the caller.
    if (head.size() >= file_size) return check_size(read_header(head));
    if (head.size() < 2 || head[0] != 'P' || head[1] < '1' || head[1] > '7')
        throw ImagingError("not a PNM file (no P1 to P7 magic number)");
    // Comments may carry the header on past the head; then the decoder reads it in the whole
    // file. A number cut off by the end of the head reads smaller than it is, never larger.
    PnmHeader header;
    // Only the parsing is inside the try block; a refusal by check_size must get out.
    try {
        header = read_header(head);
    } catch (const ImagingError&) {
        // Nothing is judged yet. decode_pnm repeats the check with the complete file, which takes
        // the strict branch above.
        return;
    }
    check_size(header);
}

namespace {

// Every PNM picture comes out as 8-bit RGB, or RGBA for PAM pictures with alpha, so that grey,
// bilevel and 16-bit pictures all give thumbnails. Its rows come in order, into `out`.
void decode_pnm_into(FileBytes file, RowTarget& out) {
    check_pnm_head(file, file.size());
    const PnmHeader header = read_header(file);
    // Refuse a header that promises more pixels than the file could hold before allocating for
    // them: raw data has a known size, and plain data takes at least one character a sample.
    const std::uint64_t samples = std::uint64_t(header.width) * header.height * header.depth;
    std::uint64_t needed = 0;
    if (header.plain())
        needed = samples;
    else if (header.bitmap())
        needed = (std::uint64_t(header.width) + 7) / 8 * header.height;
    else
        needed = samples * (header.maxval > 255 ? 2 : 1);
    const std::uint64_t available = file.size() - header.raster_offset;
    if (available < needed)
        throw ImagingError("the file ends before the pixel data does (" + std::to_string(needed) + " bytes needed, " +
                           std::to_string(available) + " present)");

    out.start(header.width, header.height, header.layout(), 1);
    if (header.plain())
        decode_plain(file, header, out);
    else if (header.bitmap())
        decode_raw_bitmap(file, header, out);
    else
        decode_raw_samples(file, header, out);
}

}  // namespace

void decode_pnm(FileBytes file, Image& out) {
    RowTarget whole(out);
    decode_pnm_into(file, whole);
}

bool decode_pnm_fitted(FileBytes file, std::uint32_t bound, Scratch& scratch) {
    return read_fitted([](FileBytes bytes, RowTarget& target, Image&) { decode_pnm_into(bytes, target); }, file, bound,
                       scratch);
}

// A raw raster is read in place, the file being whole in memory; plain ones are parsed a sample at
// a time. Beside the resampler, only the table that scales the samples; no colour profile.
std::optional<FittedHold> pnm_fitted_bytes(const ByteSource&, FileBytes head, std::uint32_t bound) {
    PnmHeader header;
    try {
        header = read_header(head);
    } catch (const ImagingError&) {
        return std::nullopt;  // a header longer than the head: counted whole
    }
    // A number cut off by the end of the head would read smaller than it is.
    if (header.raster_offset >= head.size()) return std::nullopt;
    Size fitted{};
    if (!fits_while_read({header.width, header.height}, 1, bound, fitted)) return std::nullopt;
    const Size own{header.width, header.height};
    return FittedHold{fitted_while_read_bytes(own, header.layout(), bound, std::uint64_t(header.maxval) + 1), 0};
}

}  // namespace mosaiko
