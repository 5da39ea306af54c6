#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "imaging/formats.h"
#include "imaging/stb_decode.h"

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

}  // namespace

// Brought to 8-bit RGB by stb_image's own curve: samples clamped at 1.0 and raised to 1/2.2.
void decode_hdr(FileBytes file, Image& out) {
    if (!starts_with(file, "#?RADIANCE\n") && !starts_with(file, "#?RGBE\n"))
        throw ImagingError("HDR: not a Radiance file (no \"#?RADIANCE\" signature)");
    read_layout(file);  // fails early on a header stb_image would read differently
    decode_with_stb(file, out, "HDR", false, check_complete);
}

}  // namespace mosaiko
