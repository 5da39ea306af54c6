#pragma once

// Reading the integers of a file's headers, in either byte order. The readers do not check the
// bounds themselves, which keeps them to a few loads: each caller checks once that the whole
// header is there.

#include <cstddef>
#include <cstdint>

#include "imaging/formats/formats.h"

namespace mosaiko {

// Unsigned integers stored in a file's bytes at `at`; the caller has checked that they are there.
inline std::uint32_t le16(FileBytes b, std::size_t at) {  // little-endian
    return b[at] | std::uint32_t(b[at + 1]) << 8;
}
inline std::uint32_t le32(FileBytes b, std::size_t at) {  // little-endian
    return b[at] | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}
inline std::uint32_t be16(FileBytes b, std::size_t at) {  // big-endian
    return std::uint32_t(b[at]) << 8 | b[at + 1];
}
inline std::uint32_t be32(FileBytes b, std::size_t at) {  // big-endian
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace mosaiko
