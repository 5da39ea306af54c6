#include "imaging/formats/heif_items.h"

#include <cstdint>
#include <utility>

#include "imaging/formats/byte_order.h"

namespace mosaiko {

namespace {

// A box inside [begin, end) of the file: its type and where its content lies.
struct Box {
    std::string type;
    std::uint64_t content = 0, end = 0;
};

// The boxes one after another in [at, end); a box whose size leaves the range ends the list.
std::optional<Box> box_at(FileBytes file, std::uint64_t at, std::uint64_t end) {
    if (end > file.size() || at + 8 > end) return std::nullopt;
    std::uint64_t size = be32(file, at);
    std::uint64_t header = 8;
    if (size == 1) {
        if (at + 16 > end) return std::nullopt;
        size = (std::uint64_t(be32(file, at + 8)) << 32) | be32(file, at + 12);
        header = 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < header || size > end - at) return std::nullopt;
    return Box{std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4), at + header, at + size};
}

std::optional<Box> find_box(FileBytes file, std::uint64_t at, std::uint64_t end, const char* type) {
    while (const std::optional<Box> box = box_at(file, at, end)) {
        if (box->type == type) return box;
        at = box->end;
    }
    return std::nullopt;
}

// pitm: a full box whose item ID is 16 bits in version 0, 32 in version 1.
std::optional<std::uint32_t> primary_item(FileBytes file, const Box& pitm) {
    if (pitm.content + 4 > pitm.end) return std::nullopt;
    const unsigned version = file[pitm.content];
    if (version == 0 && pitm.content + 6 <= pitm.end) return be16(file, pitm.content + 4);
    if (version == 1 && pitm.content + 8 <= pitm.end) return be32(file, pitm.content + 4);
    return std::nullopt;
}

// The type of item `wanted` among iinf's infe boxes (versions 2 and 3 carry a type).
std::optional<std::string> item_type(FileBytes file, const Box& iinf, std::uint32_t wanted) {
    if (iinf.content + 4 > iinf.end) return std::nullopt;
    const std::uint64_t entries = iinf.content + 4 + (file[iinf.content] == 0 ? 2 : 4);
    std::uint64_t at = entries;
    while (const std::optional<Box> infe = box_at(file, at, iinf.end)) {
        at = infe->end;
        if (infe->type != "infe" || infe->content + 4 > infe->end) continue;
        const unsigned version = file[infe->content];
        const std::uint64_t id_at = infe->content + 4;
        const std::uint64_t type_at = id_at + (version == 3 ? 4 : 2) + 2;
        if (version < 2 || type_at + 4 > infe->end) continue;
        const std::uint32_t id = version == 3 ? be32(file, id_at) : be16(file, id_at);
        if (id == wanted) return std::string(reinterpret_cast<const char*>(file.data() + type_at), 4);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> heif_primary_item_type(FileBytes file) {
    const std::optional<Box> meta = find_box(file, 0, file.size(), "meta");
    if (!meta || meta->content + 4 > meta->end) return std::nullopt;
    const std::uint64_t inside = meta->content + 4;  // past the full box's version and flags
    const std::optional<Box> pitm = find_box(file, inside, meta->end, "pitm");
    const std::optional<Box> iinf = find_box(file, inside, meta->end, "iinf");
    if (!pitm || !iinf) return std::nullopt;
    const std::optional<std::uint32_t> primary = primary_item(file, *pitm);
    if (!primary) return std::nullopt;
    return item_type(file, *iinf, *primary);
}

std::optional<std::string> unreadable_heif_kind(const std::string& item_type) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"unci", "uncompressed"}, {"j2k1", "JPEG 2000"}, {"jpeg", "JPEG"}, {"avc1", "H.264"}, {"vvc1", "VVC"},
        {"mski", "a mask"}};
    for (const auto& [type, kind] : kinds)
        if (item_type == type) return std::string(kind);
    return std::nullopt;
}

}  // namespace mosaiko
