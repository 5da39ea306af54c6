/*
 * Finds the item type of a HEIF file's primary picture by walking its boxes, without libheif. The
 * meta box leads to pitm, which gives the primary item's ID, and to iinf, whose entries are
 * searched for that ID. Every step yields an optional, and the first empty one ends the search
 * with no answer instead of an error. A separate table puts some types into words.
 */
#include "imaging/formats/heif_items.h"

#include <cstdint>
#include <utility>

#include "imaging/formats/byte_source.h"
#include "imaging/formats/iso_boxes.h"

namespace mosaiko {

namespace {

// The first box of `type` among the boxes of [at, end).
std::optional<Box> find_box(ByteWindow& file, std::uint64_t at, std::uint64_t end, std::uint32_t type) {
    while (const std::optional<Box> box = box_at(file, at, end)) {
        if (box->type == type) return box;
        at = box->end;
    }
    return std::nullopt;
}

// A full box's version, the byte before its flags.
std::optional<std::uint64_t> version_of(ByteWindow& file, const Box& box) {
    // An empty payload has no version byte, and reading on would take a byte of the next box.
    return box.payload < box.end ? file.be(box.payload, 1) : std::nullopt;
}

// pitm: its item ID is 16 bits in version 0, 32 in version 1.
std::optional<std::uint64_t> primary_item(ByteWindow& file, const Box& pitm) {
    const std::optional<std::uint64_t> version = version_of(file, pitm);
    // Four bytes of version and flags come before the ID. An unreadable version equals neither
    // number and falls through to no answer.
    if (version == 0 && pitm.payload + 6 <= pitm.end) return file.be(pitm.payload + 4, 2);
    if (version == 1 && pitm.payload + 8 <= pitm.end) return file.be(pitm.payload + 4, 4);
    return std::nullopt;
}

// The type of item `wanted` among iinf's infe boxes (versions 2 and 3 carry a type).
std::optional<std::uint64_t> item_type(ByteWindow& file, const Box& iinf, std::uint64_t wanted) {
    const std::optional<std::uint64_t> iinf_version = version_of(file, iinf);
    if (!iinf_version) return std::nullopt;
    // Skips version and flags, then the entry count, which is 2 bytes in version 0 and 4 later.
    // The count is not used: the box's end stops the loop.
    std::uint64_t at = iinf.payload + 4 + (*iinf_version == 0 ? 2 : 4);
    while (const std::optional<Box> infe = box_at(file, at, iinf.end)) {
        // Moves on before the tests, so that each continue reaches the next box.
        at = infe->end;
        const std::optional<std::uint64_t> version = version_of(file, *infe);
        if (infe->type != fourcc("infe") || !version || *version < 2) continue;
        const std::uint64_t id_at = infe->payload + 4;
        // A 2-byte protection index sits between ID and type. With the payload at 100, the type is
        // at 108 in version 2 and at 110 in version 3, whose ID is 4 bytes.
        const std::uint64_t type_at = id_at + (*version == 3 ? 4 : 2) + 2;
        if (type_at + 4 > infe->end) continue;
        if (file.be(id_at, *version == 3 ? 4 : 2) == wanted) return file.be(type_at, 4);
    }
    return std::nullopt;
}

// Takes the highest byte first: 0x68766331 becomes "hvc1".
std::string fourcc_text(std::uint64_t type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((type >> shift) & 0xFF);
    return text;
}

}  // namespace

std::optional<std::string> heif_primary_item_type(FileBytes file) {
    const ByteSource source = ByteSource::of_memory(file);
    ByteWindow window(source);
    const std::optional<Box> meta = find_box(window, 0, file.size(), fourcc("meta"));
    if (!meta || meta->payload + 4 > meta->end) return std::nullopt;
    const std::uint64_t inside = meta->payload + 4;  // past the full box's version and flags
    const std::optional<Box> pitm = find_box(window, inside, meta->end, fourcc("pitm"));
    const std::optional<Box> iinf = find_box(window, inside, meta->end, fourcc("iinf"));
    if (!pitm || !iinf) return std::nullopt;
    const std::optional<std::uint64_t> primary = primary_item(window, *pitm);
    if (!primary) return std::nullopt;
    const std::optional<std::uint64_t> type = item_type(window, *iinf, *primary);
    if (!type) return std::nullopt;
    return fourcc_text(*type);
}

std::optional<std::string> unreadable_heif_kind(const std::string& item_type) {
    static const std::pair<const char*, const char*> kinds[] = {{"unci", "uncompressed"}, {"j2k1", "JPEG 2000"},
                                                                {"jpeg", "JPEG"},         {"avc1", "H.264"},
                                                                {"vvc1", "VVC"},          {"mski", "a mask"}};
    for (const auto& [type, kind] : kinds)
        if (item_type == type) return std::string(kind);
    return std::nullopt;
}

}  // namespace mosaiko
