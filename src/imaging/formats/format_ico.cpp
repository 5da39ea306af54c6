#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/formats/byte_order.h"
#include "imaging/formats/formats.h"
#include "imaging/formats/ico_dib.h"

namespace mosaiko {

namespace {

constexpr std::size_t directory_header_bytes = 6;
constexpr std::size_t directory_entry_bytes = 16;
constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool holds_png(FileBytes entry) {
    return entry.size() >= sizeof png_signature && std::memcmp(entry.data(), png_signature, sizeof png_signature) == 0;
}

// The picture one directory entry holds, as its own data describes it: the directory's one-byte
// sizes cannot say more than 256 and are often wrong.
struct Candidate {
    FileBytes data;
    bool png = false;
    std::uint64_t area = 0;
    std::uint32_t bits_per_pixel = 0;
};

Candidate describe(FileBytes data, std::size_t index) {
    Candidate candidate;
    candidate.data = data;
    candidate.png = holds_png(data);
    try {
        if (candidate.png) {
            // The IHDR chunk comes first: width, height, bit depth and colour type.
            if (data.size() < 33 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
                throw ImagingError("the PNG header ends early");
            static constexpr std::uint32_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
            const std::uint8_t colour_type = data[25];
            candidate.area = std::uint64_t(be32(data, 16)) * be32(data, 20);
            candidate.bits_per_pixel = data[24] * (colour_type < 7 ? channels[colour_type] : 0);
        } else {
            const DibSummary summary = read_dib_summary(data);
            candidate.area = std::uint64_t(summary.width) * summary.height;
            candidate.bits_per_pixel = summary.bits_per_pixel;
        }
    } catch (const ImagingError& error) {
        // Which picture of the icon it is; the format table names the format ("ICO: picture 2: …").
        throw ImagingError("picture " + std::to_string(index + 1) + ": " + error.what());
    }
    return candidate;
}

}  // namespace

// The directory is checked here; each picture's own header where the decoder reaches it.
void check_ico_head(FileBytes head, std::uint64_t file_size) {
    if (head.size() < directory_header_bytes) throw ImagingError("the header ends early");
    const std::uint16_t reserved = le16(head, 0), type = le16(head, 2), count = le16(head, 4);
    if (reserved != 0 || (type != 1 && type != 2))
        throw ImagingError("not an icon file (it does not begin with 00 00 01 00 or 00 00 02 00)");
    if (count == 0) throw ImagingError("the icon holds no pictures");
    if (file_size < directory_header_bytes + std::size_t(count) * directory_entry_bytes)
        throw ImagingError("the directory of " + std::to_string(count) + " pictures ends early");
}

// Decodes the icon's largest picture, and of equally large ones the deepest: PNG pictures
// through the PNG decoder, bitmap pictures into 8-bit RGBA.
void decode_ico(FileBytes file, Image& out) {
    check_ico_head(file, file.size());
    const std::uint16_t count = le16(file, 4);

    Candidate best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = directory_header_bytes + i * directory_entry_bytes;
        // An entry is read from its offset on, whatever size the directory gives it, as Chromium
        // reads it: icon and cursor editors have written sizes that leave out the AND mask, or 0.
        // Each picture's own header says how far it goes.
        const std::uint32_t offset = le32(file, at + 12);
        if (offset >= file.size())
            throw ImagingError("picture " + std::to_string(i + 1) + " lies outside the file (it begins at offset " +
                               std::to_string(offset) + ", the file has " + std::to_string(file.size()) + " bytes)");
        const Candidate candidate = describe(file.subspan(offset), i);
        if (i == 0 || candidate.area > best.area ||
            (candidate.area == best.area && candidate.bits_per_pixel > best.bits_per_pixel))
            best = candidate;
    }

    if (!best.png) {
        decode_dib_entry(best.data, out);
        return;
    }
    // The PNG reader itself, not the format table, which knows this reader: its reasons name PNG
    // inside the icon ("ICO: PNG data: …"); a size refusal is the icon's.
    try {
        decode_png(best.data, out);
    } catch (const SizeLimitError& refusal) {
        throw ImagingError(refusal.what());
    } catch (const ImagingError& error) {
        throw ImagingError(std::string("PNG") + (error.part != nullptr ? std::string(" ") + error.part : "") + ": " +
                           error.what());
    }
}

}  // namespace mosaiko
