#pragma once

// The boxes of ISO base media files (MP4, MOV, 3GP, HEIF and AVIF), read by our own small reader
// where FFmpeg's or libheif's would only answer after reading too much, or too little: a box's
// header and where its contents lie, through a window of the file that moves with the reads.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/formats/byte_source.h"

namespace mosaiko {

// The file's bytes through a window that moves with the reads: the boxes of a header lie one after
// the other, so that most reads of a few bytes are served without a system call.
class ByteWindow {
public:
    explicit ByteWindow(const ByteSource& source) : source_(source), bytes_(window_bytes) {}

    std::uint64_t size() const { return source_.size; }

    // Reads `count` bytes (at most the window's size) at `offset`; false where the file ends first
    // or cannot be read.
    bool read(std::uint64_t offset, std::uint8_t* to, std::size_t count) {
        if (offset < start_ || offset - start_ + count > held_) {
            const long long got = source_.read_at(offset, bytes_.data(), bytes_.size());
            start_ = offset;
            held_ = got > 0 ? static_cast<std::size_t>(got) : 0;
            if (count > held_) return false;
        }
        std::memcpy(to, bytes_.data() + (offset - start_), count);
        return true;
    }

    std::optional<std::uint64_t> be(std::uint64_t offset, std::size_t count) {
        std::uint8_t bytes[8];
        if (count > sizeof bytes || !read(offset, bytes, count)) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
        return value;
    }

private:
    static constexpr std::size_t window_bytes = 64 * 1024;
    const ByteSource& source_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
};

struct Box {
    std::uint32_t type = 0;
    std::uint64_t payload = 0;  // where its contents begin
    std::uint64_t end = 0;      // where it ends, within its parent
};

constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The box at `at` in a parent that ends at `end`: a 32-bit size, or 1 and a 64-bit size after the
// type, or 0 for "to the end of the parent". A size beyond the parent is cut to it, as FFmpeg
// does; a size smaller than the header ends the walk.
inline std::optional<Box> box_at(ByteWindow& file, std::uint64_t at, std::uint64_t end) {
    if (end < at || end - at < 8) return std::nullopt;
    const auto size32 = file.be(at, 4), type = file.be(at + 4, 4);
    if (!size32 || !type) return std::nullopt;
    std::uint64_t size = *size32, header = 8;
    if (size == 1) {
        const auto size64 = file.be(at + 8, 8);
        if (!size64) return std::nullopt;
        size = *size64;
        header = 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < header || end - at < header) return std::nullopt;
    return Box{static_cast<std::uint32_t>(*type), at + header, at + std::min(size, end - at)};
}

}  // namespace mosaiko
