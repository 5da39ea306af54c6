#pragma once

// ISO base media boxes (HEIF, MP4, MOV) inside bytes held in memory, for the location cleaners,
// which edit the boxes where they lie.

#include "imaging/location/location_parts.h"

namespace mosaiko {

// A box inside a span: where its contents begin and where it ends.
struct SpanBox {
    std::uint32_t type = 0;
    std::size_t payload = 0, end = 0;
    std::size_t start = 0;  // of its header
};

inline std::optional<SpanBox> span_box(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end) {
    if (end > bytes.size() || end < at || end - at < 8) return std::nullopt;
    std::uint64_t size = be_at(bytes, at, 4);
    std::size_t header = 8;
    if (size == 1) {
        if (end - at < 16) return std::nullopt;
        size = std::uint64_t(be_at(bytes, at + 8, 4)) << 32 | be_at(bytes, at + 12, 4);
        header = 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < header || size > end - at) return std::nullopt;
    return SpanBox{be_at(bytes, at + 4, 4), at + header, at + static_cast<std::size_t>(size), at};
}

constexpr std::uint32_t type_of(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

}  // namespace mosaiko
