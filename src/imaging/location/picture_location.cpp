/*
 * Walks a JPEG, PNG or WebP picture held in memory segment by segment or chunk by chunk, and hands
 * each EXIF or XMP block it recognises to clean_tiff or clean_xmp. Those overwrite bytes inside
 * the span they get, so the lengths in the container's headers stay right and only a PNG chunk's
 * checksum has to be written anew. A JPEG takes three steps in order: the segments before the
 * scan, the extended XMP gathered from them, then a search of the rest for further APP1 segments.
 * The first failure ends the walk, and what was edited before it stays edited.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "imaging/location/location_parts.h"

namespace mosaiko {

namespace {

// The lengths are given because the signatures hold zero bytes: built from the bare literal, the
// view would stop at the first zero, and the payload would then be cut at the wrong place.
constexpr std::string_view exif_signature{"Exif\0\0", 6};
constexpr std::string_view xmp_signature{"http://ns.adobe.com/xap/1.0/\0", 29};
// Extended XMP: the signature, then the packet's GUID (32), full length (4) and this piece's offset (4).
constexpr std::string_view extended_xmp_signature{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::size_t extended_xmp_header = 35 + 32 + 4 + 4;

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// A piece of extended XMP, which is cleaned with the others as one packet: a property may lie
// across two pieces.
struct ExtendedPiece {
    // Strings compare as unsigned bytes, so big-endian offsets sort by value: 00 00 FF 00 comes
    // before 00 01 00 00.
    std::string order;  // the packet's GUID, then the piece's offset in it (big-endian)
    // A view into the file itself, so the file's bytes must outlive the piece and stay where they
    // are.
    std::span<std::uint8_t> text;
};

// An APP1 segment's payload: EXIF and XMP cleaned, a piece of extended XMP kept for later (when
// `extended` is given); anything else is left.
Cleaned clean_app1(std::span<std::uint8_t> payload, std::vector<ExtendedPiece>* extended) {
    // The signature is cut off because a TIFF structure counts its offsets from its own byte-order
    // mark, which clean_tiff expects first.
    if (starts_with(payload, exif_signature)) return clean_tiff(payload.subspan(exif_signature.size()));
    if (starts_with(payload, xmp_signature)) return clean_xmp(payload.subspan(xmp_signature.size()));
    if (extended != nullptr && starts_with(payload, extended_xmp_signature) && payload.size() >= extended_xmp_header) {
        const char* guid = reinterpret_cast<const char*>(payload.data()) + extended_xmp_signature.size();
        // The 32 bytes of GUID and the 4 at offset 36 form the key; the full length between them,
        // at 32 to 35, is left out.
        extended->push_back({std::string(guid, 32) + std::string(guid + 36, 4), payload.subspan(extended_xmp_header)});
    }
    return std::nullopt;
}

// Sorts the pieces, joins them in a copy, cleans that and writes it back over the pieces. Segments
// may stand in the file in another order than their text, and without the sort a property cut in
// two would not read as one.
Cleaned clean_extended_xmp(std::vector<ExtendedPiece>& pieces) {
    if (pieces.empty()) return std::nullopt;
    std::ranges::sort(pieces, {}, &ExtendedPiece::order);
    std::vector<std::uint8_t> packet;
    for (const ExtendedPiece& piece : pieces) packet.insert(packet.end(), piece.text.begin(), piece.text.end());
    const Cleaned failed = clean_xmp(packet);
    std::size_t from = 0;
    // clean_xmp keeps the packet's length, so cutting it at the same sizes puts each byte back
    // where it came from.
    for (const ExtendedPiece& piece : pieces) {
        std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(from), piece.text.size(), piece.text.begin());
        from += piece.text.size();
    }
    return failed;
}

}  // namespace

// APP1 segments after the first picture's scan: those of the further pictures a phone appends
// (MPF's second frames, gain maps), which carry their own EXIF. Entropy-coded data never holds a
// 0xFF followed by anything but 0x00 or a restart marker, so 0xFF 0xE1 there starts a segment.
Cleaned clean_embedded_app1(std::span<std::uint8_t> file, std::size_t from) {
    for (std::size_t at = from; at + 4 <= file.size(); ++at) {
        // The search stops three bytes short of the end, so that a marker found still has its
        // second byte and its two length bytes inside the file.
        const void* marker = std::memchr(file.data() + at, 0xFF, file.size() - 3 - at);
        if (marker == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - file.data());
        if (file[at + 1] != 0xE1) continue;
        const std::size_t length = be_at(file, at + 2, 2);
        // A length that does not fit is passed over and not reported: these bytes are found by
        // searching, and may not be a segment at all.
        if (length < 2 || !fits(file, at + 2, length)) continue;
        const std::span<std::uint8_t> payload = file.subspan(at + 4, length - 2);
        if (!starts_with(payload, exif_signature) && !starts_with(payload, xmp_signature)) continue;
        if (Cleaned failed = clean_app1(payload, nullptr)) return failed;
        // With the loop's own step this moves 2 + length bytes, to just after the segment.
        at += 1 + length;
    }
    return std::nullopt;
}

Cleaned clean_jpeg(std::span<std::uint8_t> file) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return "it is not a JPEG file";
    std::size_t at = 2;
    std::vector<ExtendedPiece> extended;
    for (;;) {
        if (!fits(file, at, 2) || file[at] != 0xFF) return "its JPEG segments are damaged";
        while (at + 1 < file.size() && file[at + 1] == 0xFF) ++at;  // fill bytes
        if (!fits(file, at, 2)) return "its JPEG segments are damaged";
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // the scan: no metadata segments before it remain
        // TEM and the restart markers stand alone, with no length after them; reading one would
        // take the next marker for a size.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (!fits(file, at + 2, 2)) return "its JPEG segments are damaged";
        // The length counts its own two bytes but not the marker: 16 means 14 bytes of payload,
        // and the next marker 18 bytes after this one. Below 2 the payload's size would wrap
        // around.
        const std::size_t length = be_at(file, at + 2, 2);
        if (length < 2 || !fits(file, at + 2, length)) return "a JPEG segment is cut short";
        if (marker == 0xE1)
            if (Cleaned failed = clean_app1(file.subspan(at + 4, length - 2), &extended)) return failed;
        at += 2 + length;
    }
    // Has to wait until the segments before the scan have all been read, as the last of them may
    // hold a piece of the packet.
    if (Cleaned failed = clean_extended_xmp(extended)) return failed;
    return clean_embedded_app1(file, at);
}

Cleaned clean_png(std::span<std::uint8_t> file) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return "it is not a PNG file";
    for (std::size_t at = 8; at < file.size();) {
        if (!fits(file, at, 8)) return "its PNG chunks are cut short";
        const std::uint64_t length = be_at(file, at, 4);
        // The 4 added are the checksum after the data; the sum is taken in 64 bits, so a length
        // near the 32-bit limit does not wrap.
        if (!fits(file, at + 8, length + 4)) return "a PNG chunk is cut short";
        const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        const std::span<std::uint8_t> data = file.subspan(at + 8, length);
        const std::string_view keyword(reinterpret_cast<const char*>(data.data()),
                                       std::min<std::size_t>(data.size(), 80));
        Cleaned failed;
        bool edited = false;
        if (type == "eXIf") {
            // The chunk's data may start with the signature JPEG uses or directly with the TIFF
            // header; clean_tiff wants the latter.
            failed = clean_tiff(starts_with(data, exif_signature) ? data.subspan(6) : data);
            edited = true;
        } else if ((type == "iTXt" || type == "tEXt" || type == "zTXt") &&
                   keyword.starts_with(std::string_view("Raw profile type ", 17))) {
            // ImageMagick's hex-encoded EXIF or XMP, which exiftool reads.
            failed = "it carries EXIF or XMP as a PNG text chunk";
        } else if ((type == "iTXt" || type == "tEXt") &&
                   keyword.starts_with(std::string_view("XML:com.adobe.xmp\0", 18))) {
            // Where the XMP begins: right after the keyword and its zero in tEXt. In iTXt a
            // compression flag and method follow, then two zero-terminated strings; with both
            // empty, the zeros at 20 and 21 put the text at 22. If a zero is missing, the count
            // runs one past the data and the chunk is refused.
            std::size_t text = 18;
            if (type == "iTXt") {
                if (data.size() < 20 || data[18] != 0) return "its XMP is compressed";
                text = 20;
                for (int skipped = 0; skipped < 2 && text <= data.size(); ++text)  // language, translated keyword
                    if (text < data.size() && data[text] == 0) ++skipped;
                if (text > data.size()) return "its XMP chunk is damaged";
            }
            failed = clean_xmp(data.subspan(text));
            edited = true;
        }
        if (failed) return failed;
        if (edited) {
            // The checksum covers the type and the data but not the length field. Left as it was,
            // it would no longer match the blanked data, and a decoder may reject the chunk.
            const uLong crc = crc32(crc32(0, nullptr, 0), file.data() + at + 4, static_cast<uInt>(length + 4));
            for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
        }
        if (type == "IEND") break;
        at += 12 + length;
    }
    return std::nullopt;
}

Cleaned clean_webp(std::span<std::uint8_t> file) {
    if (file.size() < 12 || !starts_with(file, "RIFF") || std::memcmp(file.data() + 8, "WEBP", 4) != 0)
        return "it is not a WebP file";
    for (std::size_t at = 12; at + 8 <= file.size();) {
        // Little-endian, unlike the other two formats. The top byte is widened before its shift,
        // since 0x80 or more moved up by 24 would not fit an int.
        const std::uint64_t length = std::uint64_t(file[at + 4]) | file[at + 5] << 8 | file[at + 6] << 16 |
                                     std::uint64_t(file[at + 7]) << 24;
        if (!fits(file, at + 8, length)) return "a WebP chunk is cut short";
        const std::span<std::uint8_t> data = file.subspan(at + 8, length);
        Cleaned failed;
        if (std::memcmp(file.data() + at, "EXIF", 4) == 0)
            failed = clean_tiff(starts_with(data, exif_signature) ? data.subspan(6) : data);
        else if (std::memcmp(file.data() + at, "XMP ", 4) == 0)
            failed = clean_xmp(data);
        if (failed) return failed;
        // RIFF pads a chunk of odd length with one byte that its length does not count: a length
        // of 5 moves on by 14.
        at += 8 + length + (length & 1);
    }
    return std::nullopt;
}

}  // namespace mosaiko
