#pragma once

// The pieces that picture and film files are built of, for tests that write such files byte by
// byte: PNG chunks and ISO base media boxes (MP4, MOV, HEIF, AVIF).

#include <string>

namespace mosaiko::test {

// A PNG chunk: its length, `type`, `data` and the CRC-32 of type and data.
std::string png_chunk(const std::string& type, const std::string& data);

// An ISO base media box: a 32-bit size, or 1 and a 64-bit size after the type when `wide`.
std::string iso_box(const std::string& type, const std::string& payload, bool wide = false);
// A full box: `version`, flags 0, then `payload`.
std::string iso_full_box(const std::string& type, unsigned version, const std::string& payload);

}  // namespace mosaiko::test
