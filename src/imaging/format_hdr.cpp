#include <stb_image.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/formats.h"

namespace mosaiko {

namespace {

[[noreturn]] void truncated() { throw ImagingError("HDR: the file is truncated"); }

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
    while (at < file.size() && file[at] >= '0' && file[at] <= '9' && at - start < 10) value = value * 10 + (file[at++] - '0');
    if (at == start) throw ImagingError("HDR: malformed resolution line");
    return value;
}

Layout read_layout(FileBytes file) {
    std::size_t at = 0;
    // Header lines up to the first empty line.
    for (;;) {
        const std::size_t line_start = at;
        while (at < file.size() && file[at] != '\n') ++at;
        if (at >= file.size()) truncated();
        ++at;
        if (at - line_start == 1) break;
    }
    auto expect = [&](std::string_view text) {
        if (file.size() - at < text.size() || std::memcmp(file.data() + at, text.data(), text.size()) != 0)
            throw ImagingError("HDR: unsupported resolution line (only \"-Y <height> +X <width>\" is read)");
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

// stb_image reads past the end of a short file as zeros, and a run of length 0 at that point
// would keep it looping for ever; walking the scanlines here refuses both before it runs.
void check_complete(FileBytes file) {
    const Layout layout = read_layout(file);
    std::uint64_t at = layout.data_start;
    const std::uint64_t flat_row = 4 * layout.width;
    if (layout.width < 8 || layout.width >= 32768) {  // never run-length encoded
        if (at + flat_row * layout.height > file.size()) truncated();
        return;
    }
    for (std::uint64_t y = 0; y < layout.height; ++y) {
        if (at + 4 > file.size()) truncated();
        if (file[at] != 2 || file[at + 1] != 2 || (file[at + 2] & 0x80)) {
            // An old-style flat row: from here the decoder reads the whole picture flat.
            if (at + flat_row * layout.height > file.size()) truncated();
            return;
        }
        at += 4;
        for (int component = 0; component < 4; ++component) {
            for (std::uint64_t left = layout.width; left > 0;) {
                if (at >= file.size()) truncated();
                const unsigned count = file[at++];
                const std::uint64_t length = count > 128 ? count - 128 : count;
                if (length == 0 || length > left) throw ImagingError("HDR: corrupt run-length data");
                at += count > 128 ? 1 : length;
                left -= length;
            }
        }
    }
    if (at > file.size()) truncated();
}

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
            bucket_level_[bucket] = static_cast<std::uint8_t>(
                std::upper_bound(lowest_.begin(), lowest_.end(), bottom) - lowest_.begin());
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

struct StbFree {
    void operator()(float* samples) const { stbi_image_free(samples); }
};

}  // namespace

void check_hdr_head(FileBytes head, std::uint64_t file_size) {
    if (!starts_with(head, "#?RADIANCE\n") && !starts_with(head, "#?RGBE\n"))
        throw ImagingError("HDR: not a Radiance file (no \"#?RADIANCE\" signature)");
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

// Brought to 8-bit RGB by clamping at 1.0 and raising to 1/2.2.
void decode_hdr(FileBytes file, Image& out) {
    check_hdr_head(file, file.size());
    const Layout layout = read_layout(file);
    check_complete(file);
    if (file.size() > static_cast<std::size_t>(INT_MAX))
        throw ImagingError("HDR: the file is too large for the decoder (over 2 GiB)");

    int width = 0, height = 0, channels = 0;
    std::unique_ptr<float, StbFree> samples(
        stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3));
    if (!samples) {
        const char* reason = stbi_failure_reason();
        throw ImagingError(std::string("HDR: cannot decode the picture: ") + (reason != nullptr ? reason : "unknown error"));
    }
    if (std::uint64_t(width) != layout.width || std::uint64_t(height) != layout.height)
        throw ImagingError("HDR: the decoded size differs from the header's");
    out.allocate(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), PixelLayout::rgb8);
    static const GammaLevels gamma;
    const float* from = samples.get();
    std::uint8_t* to = out.samples.data();
    for (std::size_t i = 0, n = out.byte_size(); i < n; ++i) to[i] = gamma.level(from[i]);
}

}  // namespace mosaiko
