#pragma once

// Little- and big-endian words as bytes, for tests that build files by hand.

#include <cstdint>
#include <string>

namespace mosaiko::test {

inline std::string le16(std::uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
inline std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline std::string be16(std::uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
inline std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

}  // namespace mosaiko::test
