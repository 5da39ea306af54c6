/*
 * Assembles length-prefixed pieces of picture and film files as byte strings, working out sizes
 * and checksums from the content given.
 */
#include "support/file_parts.h"

#include <zlib.h>

#include "support/bytes.h"

namespace mosaiko::test {

std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(std::uint32_t(data.size())) + body + be32(std::uint32_t(crc));
}

std::string iso_box(const std::string& type, const std::string& payload, bool wide) {
    if (wide) {
        // The header takes 16 bytes: the 1 that announces a long size, the type and the 8-byte
        // size itself, so 5 bytes of payload give 21.
        const std::uint64_t size = 16 + payload.size();
        return be32(1) + type + be32(std::uint32_t(size >> 32)) + be32(std::uint32_t(size)) + payload;
    }
    return be32(std::uint32_t(8 + payload.size())) + type + payload;
}

std::string iso_full_box(const std::string& type, unsigned version, const std::string& payload) {
    return iso_box(type, std::string(1, char(version)) + std::string(3, '\0') + payload);
}

}  // namespace mosaiko::test
