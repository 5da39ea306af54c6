#include "support/exif_block.h"

#include "support/bytes.h"

namespace mosaiko::test {

std::string exif_block(const std::vector<ExifTag>& first, const std::vector<ExifTag>& exif, bool prefix) {
    const std::size_t first_entries = first.size() + (exif.empty() ? 0 : 1);
    const std::size_t exif_at = 8 + 2 + 12 * first_entries + 4;
    std::size_t values_at = exif.empty() ? exif_at : exif_at + 2 + 12 * exif.size() + 4;
    std::string values;
    const auto directory = [&](const std::vector<ExifTag>& tags, bool with_pointer) {
        std::string out = le16(std::uint32_t(tags.size() + (with_pointer ? 1 : 0)));
        for (const ExifTag& tag : tags) {
            const std::string text = tag.text + '\0';
            out += le16(tag.tag) + le16(2) + le32(std::uint32_t(text.size()));
            if (text.size() <= 4) {
                out += text + std::string(4 - text.size(), '\0');
            } else {
                out += le32(std::uint32_t(values_at + values.size()));
                values += text;
            }
        }
        if (with_pointer) out += le16(0x8769) + le16(4) + le32(1) + le32(std::uint32_t(exif_at));
        return out + le32(0);
    };
    std::string block = std::string("II*\0", 4) + le32(8) + directory(first, !exif.empty());
    if (!exif.empty()) block += directory(exif, false);
    block += values;
    return (prefix ? std::string("Exif\0\0", 6) : std::string()) + block;
}

std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif) {
    if (exif.empty()) return jpeg;
    return jpeg.substr(0, 2) + "\xFF\xE1" + be16(std::uint32_t(exif.size() + 2)) + exif + jpeg.substr(2);
}

}  // namespace mosaiko::test
