/*
 * Takes the location out of a HEIF or AVIF file held whole in memory, in place and without moving
 * a byte. clean_heif finds the first meta box, metadata_items picks the EXIF and XMP items from
 * its iinf box, ItemLocations turns each id into byte ranges through iloc, and clean_item gathers
 * those ranges, cleans the copy and writes it back. The first failure ends the run with its
 * reason; items handled before it are already changed in the buffer.
 */
#include <cstring>
#include <string_view>
#include <vector>

#include "imaging/location/location_parts.h"
#include "imaging/location/span_boxes.h"

namespace mosaiko {

namespace {

// Answers the first direct child of `type`, and nothing both when there is none and when a box
// before it cannot be read. `skip` passes over the version and flags of a full box such as meta.
std::optional<SpanBox> child(std::span<const std::uint8_t> bytes, const SpanBox& parent, std::size_t skip,
                             std::uint32_t type) {
    for (std::size_t at = parent.payload + skip; at < parent.end;) {
        const std::optional<SpanBox> box = span_box(bytes, at, parent.end);
        if (!box) return std::nullopt;
        if (box->type == type) return box;
        at = box->end;
    }
    return std::nullopt;
}

// The items that may hold a location: EXIF, and XMP (a "mime" item of type application/rdf+xml).
struct MetadataItem {
    std::uint32_t id;
    bool exif;
};

std::vector<MetadataItem> metadata_items(std::span<const std::uint8_t> file, const SpanBox& iinf) {
    std::vector<MetadataItem> items;
    // The entry count is stepped over, not used: the walk runs to the end of the box. Version 0
    // has a 16-bit count, so entries begin 4 + 2 = 6 bytes in, otherwise 8.
    const std::size_t entries = iinf.payload + 4 + (file[iinf.payload] == 0 ? 2 : 4);
    for (std::size_t at = entries; at < iinf.end;) {
        const std::optional<SpanBox> infe = span_box(file, at, iinf.end);
        if (!infe) break;
        at = infe->end;
        const std::size_t p = infe->payload;
        if (infe->type != type_of("infe") || !fits(file, p, 4) || file[p] < 2) continue;
        const std::size_t id_bytes = file[p] == 2 ? 2 : 4;
        // Keeps the reads below, and the unsigned length of `rest`, within the entry. With a
        // 2-byte id the type lies at p + 8 and the name starts at p + 12.
        if (p + 4 + id_bytes + 2 + 4 > infe->end) continue;
        const std::uint32_t id = be_at(file, p + 4, id_bytes);
        const std::uint32_t type = be_at(file, p + 4 + id_bytes + 2, 4);
        const std::string_view rest(reinterpret_cast<const char*>(file.data() + p + 4 + id_bytes + 6),
                                    infe->end - (p + 4 + id_bytes + 6));
        const std::size_t name_end = rest.find('\0');
        const bool xmp = type == type_of("mime") && name_end != std::string_view::npos &&
                         rest.substr(name_end + 1).starts_with("application/rdf+xml");
        if (type == type_of("Exif") || xmp) items.push_back({id, type == type_of("Exif")});
    }
    return items;
}

// Where an item's bytes lie in the file, by its iloc entry: one range per extent.
struct Extent {
    std::size_t at, length;
};

// A cursor over iloc that only moves forward, so one object serves one extents_of call and
// clean_heif makes a new one per item. The constructor reads the version byte unchecked: the
// caller must have tested that it fits.
class ItemLocations {
public:
    ItemLocations(std::span<const std::uint8_t> file, const SpanBox& iloc, std::optional<SpanBox> idat)
        : file_(file), end_(iloc.end), idat_(idat) {
        at_ = iloc.payload;
        version_ = file[at_];
        at_ += 4;
    }

    // The extents of item `id`; false when the box cannot be read or names data we cannot reach.
    bool extents_of(std::uint32_t id, std::vector<Extent>& extents);

private:
    bool read(std::size_t count, std::uint64_t& value) {
        // A width of 0 means the field is absent: it counts as 0 and the cursor stays.
        if (count == 0) return value = 0, true;
        if (count != 2 && count != 4 && count != 8) return false;
        if (!fits(file_, at_, count) || at_ + count > end_) return false;
        value = count == 8 ? std::uint64_t(be_at(file_, at_, 4)) << 32 | be_at(file_, at_ + 4, 4)
                           : be_at(file_, at_, count);
        at_ += count;
        return true;
    }
    std::span<const std::uint8_t> file_;
    std::size_t at_ = 0, end_;
    std::uint8_t version_ = 0;
    std::optional<SpanBox> idat_;
};

bool ItemLocations::extents_of(std::uint32_t wanted, std::vector<Extent>& extents) {
    std::uint64_t sizes = 0, more = 0, count = 0;
    if (version_ > 2 || !read(2, sizes)) return false;
    // Field widths in bytes, four bits each: 0x4480 means 4-byte offsets, 4-byte lengths, 8-byte
    // bases and no index.
    const std::size_t offset_size = sizes >> 12 & 15, length_size = sizes >> 8 & 15, base_size = sizes >> 4 & 15;
    const std::size_t index_size = version_ == 0 ? 0 : sizes & 15;
    if (!read(version_ < 2 ? 2 : 4, count)) return false;
    for (std::uint64_t item = 0; item < count; ++item) {
        std::uint64_t id = 0, method = 0, extent_count = 0, base = 0;
        if (!read(version_ < 2 ? 2 : 4, id) || (version_ != 0 && !read(2, method)) || !read(2, more) ||
            !read(base_size, base) || !read(2, extent_count))
            return false;
        for (std::uint64_t e = 0; e < extent_count; ++e) {
            std::uint64_t index = 0, offset = 0, length = 0;
            if (!read(index_size, index) || !read(offset_size, offset) || !read(length_size, length)) return false;
            // Entries vary in length, so those of other items must be read through as well to
            // reach the next.
            if (id != wanted) continue;
            if ((method & 15) > 1 || ((method & 15) == 1 && !idat_)) return false;
            const std::uint64_t start = (method & 15) == 1 ? idat_->payload : 0;
            const std::uint64_t limit = (method & 15) == 1 ? idat_->end : file_.size();
            const std::uint64_t from = start + base + offset;
            // Bounding base and offset separately refuses values whose sum would wrap round to a
            // small `from`.
            if (base > limit || offset > limit || from > limit) return false;
            // A length of 0 means everything up to the limit: from 250 in a file of 1000 bytes,
            // that is 750.
            if (length == 0) length = limit - from;
            if (length > limit - from) return false;
            extents.push_back({std::size_t(from), std::size_t(length)});
        }
    }
    return true;
}

// An item's bytes gathered from its extents, cleaned, and put back where each came from.
Cleaned clean_item(std::span<std::uint8_t> file, const std::vector<Extent>& extents, bool exif) {
    std::vector<std::uint8_t> item;
    for (const Extent& extent : extents)
        item.insert(item.end(), file.begin() + extent.at, file.begin() + extent.at + extent.length);
    Cleaned failed;
    if (exif) {
        // The TIFF header lies after a 32-bit offset to it.
        if (item.size() < 4) return "its EXIF item is cut short";
        // Added in 64 bits so that a huge offset cannot wrap. An offset of 6 puts the TIFF header
        // at byte 10 of the item.
        const std::uint64_t skip = std::uint64_t(4) + be_at(item, 0, 4);
        if (skip > item.size()) return "its EXIF item is damaged";
        failed = clean_tiff(std::span(item).subspan(skip));
    } else {
        failed = clean_xmp(item);
    }
    // The item keeps its length, so walking the extents in the order they were gathered puts each
    // byte back in its own place.
    std::size_t from = 0;
    for (const Extent& extent : extents) {
        std::memcpy(file.data() + extent.at, item.data() + from, extent.length);
        from += extent.length;
    }
    return failed;
}

}  // namespace

Cleaned clean_heif(std::span<std::uint8_t> file) {
    std::optional<SpanBox> meta;
    for (std::size_t at = 0; at < file.size() && !meta;) {
        const std::optional<SpanBox> box = span_box(file, at, file.size());
        if (!box) return "its boxes are damaged";
        if (box->type == type_of("meta")) meta = box;
        at = box->end;
    }
    if (!meta) return "it has no meta box";
    const std::optional<SpanBox> iinf = child(file, *meta, 4, type_of("iinf"));
    const std::optional<SpanBox> iloc = child(file, *meta, 4, type_of("iloc"));
    // metadata_items and ItemLocations read their version bytes without a check, relying on this
    // one.
    if (!iinf || !iloc || !fits(file, iinf->payload, 8) || !fits(file, iloc->payload, 6))
        return "its item boxes are damaged";
    for (const MetadataItem& item : metadata_items(file, *iinf)) {
        std::vector<Extent> extents;
        if (!ItemLocations(file, *iloc, child(file, *meta, 4, type_of("idat"))).extents_of(item.id, extents))
            return "its item locations are damaged";
        if (Cleaned failed = clean_item(file, extents, item.exif)) return failed;
    }
    return std::nullopt;
}

}  // namespace mosaiko
