#include <algorithm>
#include <array>
#include <string>

#include "imaging/formats/iso_boxes.h"
#include "imaging/location/film_location_parts.h"

namespace mosaiko {

namespace {

constexpr std::uint32_t segment_id = 0x18538067, cluster_id = 0x1F43B675, tags_id = 0x1254C367;
constexpr std::uint32_t tag_id = 0x7373, simple_tag_id = 0x67C8, tag_name_id = 0x45A3, void_id = 0xEC;
constexpr std::uint64_t largest_tags = 16u << 20;
constexpr int deepest = 8;

// An element's header: its ID (with its length marker, as the format writes IDs), its size, and
// how many bytes each took.
struct Element {
    std::uint32_t id = 0;
    std::uint64_t size = 0;
    bool unknown_size = false;
    std::size_t id_bytes = 0, size_bytes = 0;
    std::uint64_t payload = 0;  // where its contents begin
};

// A variable-length number of 1 to `most` bytes from `read(offset)`, which answers a byte or -1.
template <typename Read>
bool vint(Read&& read, std::uint64_t at, std::size_t most, bool keep_marker, std::uint64_t& value, std::size_t& length,
          bool& all_ones) {
    const int first = read(at);
    if (first <= 0) return false;
    length = 1;
    while (length <= most && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > most) return false;
    value = keep_marker ? std::uint64_t(first) : std::uint64_t(first) & (0xFFu >> length);
    all_ones = value == (0xFFu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const int next = read(at + i);
        if (next < 0) return false;
        value = value << 8 | std::uint64_t(next);
        all_ones = all_ones && next == 0xFF;
    }
    return true;
}

template <typename Read>
std::optional<Element> element_at(Read&& read, std::uint64_t at) {
    Element element;
    std::uint64_t id = 0;
    bool ignored = false;
    if (!vint(read, at, 4, true, id, element.id_bytes, ignored)) return std::nullopt;
    element.id = std::uint32_t(id);
    if (!vint(read, at + element.id_bytes, 8, false, element.size, element.size_bytes, element.unknown_size))
        return std::nullopt;
    element.payload = at + element.id_bytes + element.size_bytes;
    return element;
}

bool names_location(std::string name) {
    std::ranges::transform(name, name.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return name.find("LOCATION") != std::string::npos || name.find("GPS") != std::string::npos ||
           name.find("ISO6709") != std::string::npos;
}

// The bytes of the tags held in memory, up to the end of the element being read.
struct HeldBytes {
    std::span<const std::uint8_t> bytes;
    std::uint64_t end;
    int operator()(std::uint64_t at) const { return at < end && at < bytes.size() ? int(bytes[at]) : -1; }
};

class TagsCleaner {
public:
    explicit TagsCleaner(std::span<std::uint8_t> tags) : bytes_(tags) {}

    Cleaned clean(std::uint64_t from, std::uint64_t end, int depth) {
        if (depth > deepest) return "its tags nest too deep";
        for (std::uint64_t at = from; at < end;) {
            const std::optional<Element> element = element_at(HeldBytes{bytes_, end}, at);
            if (!element || element->unknown_size || element->size > end - element->payload)
                return "its tags are damaged";
            const std::uint64_t next = element->payload + element->size;
            if (element->id == simple_tag_id && names_location(tag_name(*element))) {
                if (Cleaned failed = void_element(at, *element)) return failed;
            } else if (element->id == tag_id || element->id == simple_tag_id) {
                if (Cleaned failed = clean(element->payload, next, depth + 1)) return failed;
            }
            at = next;
        }
        return std::nullopt;
    }

private:
    std::string tag_name(const Element& simple_tag) const {
        const std::uint64_t end = simple_tag.payload + simple_tag.size;
        for (std::uint64_t at = simple_tag.payload; at < end;) {
            const std::optional<Element> child = element_at(HeldBytes{bytes_, end}, at);
            if (!child || child->unknown_size || child->size > end - child->payload) return {};
            if (child->id == tag_name_id)
                return std::string(reinterpret_cast<const char*>(bytes_.data() + child->payload), child->size);
            at = child->payload + child->size;
        }
        return {};
    }

    // The element becomes a Void one of the same length (its ID one byte shorter, its size one
    // longer), its contents zeroed: what every reader skips.
    Cleaned void_element(std::uint64_t at, const Element& element) {
        const std::size_t length = element.size_bytes + element.id_bytes - 1;
        if (length > 8) return "a location tag cannot be removed in place";
        bytes_[at] = std::uint8_t(void_id);
        for (std::size_t i = 0; i < length; ++i)
            bytes_[at + 1 + i] = std::uint8_t(element.size >> (8 * (length - 1 - i)));
        bytes_[at + 1] |= std::uint8_t(0x80 >> (length - 1));
        std::fill_n(bytes_.begin() + element.payload, element.size, 0);
        return std::nullopt;
    }

    std::span<std::uint8_t> bytes_;
};

Cleaned edit_tags(const ByteSource& source, const Element& tags, std::vector<ByteEdit>& edits) {
    if (tags.size == 0) return std::nullopt;
    if (tags.size > largest_tags) return "its tags are larger than Mosaiko reads";
    std::vector<std::uint8_t> bytes(tags.size);
    if (source.read_at(tags.payload, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
        return "its tags could not be read";
    const std::vector<std::uint8_t> before = bytes;
    if (Cleaned failed = TagsCleaner(bytes).clean(0, bytes.size(), 0)) return failed;
    if (bytes != before) edits.push_back({tags.payload, std::move(bytes)});
    return std::nullopt;
}

}  // namespace

Cleaned matroska_location_edits(const ByteSource& source, std::vector<ByteEdit>& edits) {
    ByteWindow file(source);
    const auto read = [&](std::uint64_t at) {
        std::uint8_t byte = 0;
        return at < source.size && file.read(at, &byte, 1) ? int(byte) : -1;
    };
    std::uint64_t end = source.size;
    for (std::uint64_t at = 0; at < end;) {
        const std::optional<Element> element = element_at(read, at);
        if (!element) return end - at < 2 ? Cleaned() : Cleaned("its elements are damaged");
        // The segment's elements are walked as if they stood at the top, and so are those of a
        // cluster of unknown size (a recording's), which ends where the next top element begins.
        if (element->id == segment_id || (element->id == cluster_id && element->unknown_size)) {
            if (element->id == segment_id && !element->unknown_size)
                end = std::min(end, element->payload + element->size);
            at = element->payload;
            continue;
        }
        if (element->unknown_size) return "it has an element of unknown size where Mosaiko cannot follow it";
        if (element->size > end - std::min(end, element->payload)) {
            // A film cut short ends in the element it was cut in; tags cut short may hold the place.
            if (element->id == tags_id || end != source.size) return "its elements are damaged";
            return std::nullopt;
        }
        if (element->id == tags_id)
            if (Cleaned failed = edit_tags(source, *element, edits)) return failed;
        at = element->payload + element->size;
    }
    return std::nullopt;
}

}  // namespace mosaiko
