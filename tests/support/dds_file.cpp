/*
 * Writes DDS files as a fixed 128-byte header, the magic included, followed by the caller's data
 * unchanged.
 */
#include "support/dds_file.h"

#include "support/bytes.h"

namespace mosaiko::test {

std::string dds::colour_block(std::uint16_t c0, std::uint16_t c1, std::string rows) {
    return le16(c0) + le16(c1) + rows;
}

std::string dds_file(std::uint32_t width, std::uint32_t height, const dds::PixelFormat& format,
                     const std::string& data) {
    std::string out = "DDS " + le32(124) + le32(0x1007) + le32(height) + le32(width) + le32(0) + le32(0) + le32(1);
    out += std::string(44, '\0');
    // Eight four-byte fields make the 32 bytes declared first, so format.code must be exactly four
    // characters or all later fields shift.
    out += le32(32) + le32(format.flags) + format.code + le32(format.bits) + le32(format.red) + le32(format.green) +
           le32(format.blue) + le32(format.alpha);
    out += le32(0x1000) + std::string(16, '\0');
    return out + data;
}

}  // namespace mosaiko::test
