#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/formats/formats.h"

namespace mosaiko {

namespace {

bool starts_with(FileBytes file, std::string_view text) {
    return file.size() >= text.size() && std::memcmp(file.data(), text.data(), text.size()) == 0;
}

// The offset just past the header and the resolution line ("-Y <height> +X <width>"), the only
// orientation that stb_image reads.
struct Layout {
    std::size_t data_start = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

std::uint64_t read_number(FileBytes file, std::size_t& at) {
    std::uint64_t value = 0;
    const std::size_t start = at;
    while (at < file.size() && file[at] >= '0' && file[at] <= '9' && at - start < 10)
        value = value * 10 + (file[at++] - '0');
    if (at == start) throw ImagingError("malformed resolution line");
    return value;
}

Layout read_layout(FileBytes file) {
    std::size_t at = 0;
    // Header lines up to the first empty line.
    for (;;) {
        const std::size_t line_start = at;
        while (at < file.size() && file[at] != '\n') ++at;
        if (at >= file.size()) throw ImagingError("the file is truncated");
        ++at;
        if (at - line_start == 1) break;
    }
    auto expect = [&](std::string_view text) {
        if (file.size() - at < text.size() || std::memcmp(file.data() + at, text.data(), text.size()) != 0)
            throw ImagingError("unsupported resolution line (only \"-Y <height> +X <width>\" is read)");
        at += text.size();
    };
    Layout layout;
    expect("-Y ");
    layout.height = read_number(file, at);
    expect(" +X ");
    layout.width = read_number(file, at);
    expect("\n");
    layout.data_start = at;
    return layout;
}

// stb_image's header reading also insists on this line, and on sides of at most 2^24 pixels.
bool has_format_line(FileBytes file) {
    constexpr std::string_view format_line = "\nFORMAT=32-bit_rle_rgbe\n";
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const std::size_t header_end = text.find("\n\n");
    return header_end != std::string_view::npos &&
           text.substr(0, header_end + 2).find(format_line) != std::string_view::npos;
}
constexpr std::uint64_t max_side = std::uint64_t(1) << 24;

// The smallest linear value that reaches each 8-bit level: samples are clamped to 0 … 1 and
// raised to 1/2.2, the curve stb_image itself uses for HDR pictures. The levels are the same as
// calling pow for every sample, which would take longer than decoding the file: a table indexed
// by the upper 16 bits of the float gives the level at the bottom of the sample's bucket, and a
// bucket is narrow enough (1/128 of an octave) that at most a step or two up remain.
class GammaLevels {
public:
    GammaLevels() {
        for (int k = 1; k <= 255; ++k) lowest_[k - 1] = static_cast<float>(std::pow((k - 0.5) / 255.0, 2.2));
        for (std::uint32_t bucket = 0; bucket < 65536; ++bucket) {
            const std::uint32_t bits = bucket << 16;
            float bottom;
            std::memcpy(&bottom, &bits, 4);
            bucket_level_[bucket] =
                static_cast<std::uint8_t>(std::upper_bound(lowest_.begin(), lowest_.end(), bottom) - lowest_.begin());
        }
    }
    std::uint8_t level(float value) const {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        unsigned level = bucket_level_[bits >> 16];
        while (level < 255 && value >= lowest_[level]) ++level;
        return static_cast<std::uint8_t>(level);
    }

private:
    std::array<float, 255> lowest_;  // lowest_[k - 1]: the least value shown as level k
    std::array<std::uint8_t, 65536> bucket_level_;
};

// One row of RGBE pixels as 8-bit RGB: the shared exponent scales the three mantissas exactly as
// stb_image computes it, in float, and a zero exponent is black.
void to_levels(const std::uint8_t* rgbe, std::size_t width, std::uint8_t* rgb) {
    static const GammaLevels gamma;
    for (std::size_t x = 0; x < width; ++x, rgbe += 4, rgb += 3) {
        if (rgbe[3] == 0) {
            rgb[0] = rgb[1] = rgb[2] = gamma.level(0.0f);
            continue;
        }
        const float scale = static_cast<float>(std::ldexp(1.0f, rgbe[3] - (128 + 8)));
        for (int c = 0; c < 3; ++c) rgb[c] = gamma.level(rgbe[c] * scale);
    }
}

}  // namespace

void check_hdr_head(FileBytes head, std::uint64_t file_size) {
    if (!starts_with(head, "#?RADIANCE\n") && !starts_with(head, "#?RGBE\n"))
        throw ImagingError("not a Radiance file (no \"#?RADIANCE\" signature)");
    Layout layout;
    if (head.size() >= file_size) {
        layout = read_layout(head);
    } else {
        // Long header lines may carry the resolution line past the head; then the decoder
        // reads it in the whole file.
        try {
            layout = read_layout(head);
        } catch (const ImagingError&) {
            return;
        }
    }
    check_decoded_size(layout.width, layout.height, PixelLayout::rgb8);
}

// Brought to 8-bit RGB by clamping at 1.0 and raising to 1/2.2. Each scanline is decoded into
// one row of RGBE pixels and turned into 8-bit levels at once, so that the picture is never held
// as floats (four times its 8-bit size). The reading follows stb_image's, whose pictures these
// are byte for byte: a scanline is run-length encoded when the width allows it and the line
// begins with 2 2; any other line start is an old-style flat pixel, from which the whole picture
// is read flat again from its first pixel.
void decode_hdr(FileBytes file, Image& out) {
    check_hdr_head(file, file.size());
    if (!has_format_line(file))
        throw ImagingError("the header names no pixel format this reader knows (FORMAT=32-bit_rle_rgbe)");
    const Layout layout = read_layout(file);
    if (layout.width > max_side || layout.height > max_side)
        throw ImagingError("the picture is larger than this reader takes (" + std::to_string(max_side) +
                           " pixels a side)");
    out.allocate(static_cast<std::uint32_t>(layout.width), static_cast<std::uint32_t>(layout.height),
                 PixelLayout::rgb8);
    const std::size_t width = out.width;
    std::size_t at = layout.data_start;
    if (width >= 8 && width < 32768) {
        std::vector<std::uint8_t> scanline(4 * width);
        std::uint32_t y = 0;
        for (; y < out.height; ++y) {
            if (at + 4 > file.size()) throw ImagingError("the file is truncated");
            if (file[at] != 2 || file[at + 1] != 2 || (file[at + 2] & 0x80)) break;  // flat from here
            if ((std::size_t(file[at + 2]) << 8 | file[at + 3]) != width)
                throw ImagingError("the file is damaged (a scanline's length differs from the picture's width)");
            at += 4;
            for (std::size_t component = 0; component < 4; ++component) {
                for (std::size_t x = 0; x < width;) {
                    if (at >= file.size()) throw ImagingError("the file is truncated");
                    const unsigned count = file[at++];
                    const std::size_t length = count > 128 ? count - 128 : count;
                    if (length == 0 || length > width - x) throw ImagingError("corrupt run-length data");
                    if (count > 128) {
                        if (at >= file.size()) throw ImagingError("the file is truncated");
                        const std::uint8_t value = file[at++];
                        for (std::size_t i = 0; i < length; ++i) scanline[4 * x++ + component] = value;
                    } else {
                        if (at + length > file.size()) throw ImagingError("the file is truncated");
                        for (std::size_t i = 0; i < length; ++i) scanline[4 * x++ + component] = file[at++];
                    }
                }
            }
            to_levels(scanline.data(), width, out.row(y));
        }
        if (y == out.height) return;
    }
    // Flat RGBE pixels for the whole picture, from its first pixel.
    if (file.size() < at || (file.size() - at) / 4 / width < out.height) throw ImagingError("the file is truncated");
    for (std::uint32_t y = 0; y < out.height; ++y, at += 4 * width) to_levels(file.data() + at, width, out.row(y));
}

}  // namespace mosaiko
