#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string_view>

#include "imaging/formats/iso_boxes.h"
#include "imaging/location/film_location_parts.h"
#include "imaging/location/span_boxes.h"

namespace mosaiko {

namespace {

// The most of a film's header held at once: a moov box of hours of film is a few megabytes.
constexpr std::uint64_t largest_header = 64u << 20;
constexpr int deepest = 8;
// Adobe's XMP box at the top of an MP4 file.
constexpr std::array<std::uint8_t, 16> xmp_uuid = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                                   0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

bool names_location(std::string_view key) {
    std::string lower(key);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return lower.find("location") != std::string::npos || lower.find("gps") != std::string::npos ||
           lower.find("iso6709") != std::string::npos;
}

class MovieCleaner {
public:
    explicit MovieCleaner(std::span<std::uint8_t> header) : bytes_(header) {}

    Cleaned clean(std::size_t from, std::size_t end, int depth) {
        if (depth > deepest) return std::nullopt;
        for (std::size_t at = from; at < end;) {
            const std::optional<SpanBox> box = span_box(bytes_, at, end);
            if (!box) return end - at < 8 ? Cleaned() : Cleaned("its boxes are damaged");
            if (Cleaned failed = clean_box(*box, depth)) return failed;
            at = box->end;
        }
        return std::nullopt;
    }

private:
    // A box no reader knows what to make of: "free", its contents zeroed.
    void free_box(const SpanBox& box) {
        std::memcpy(bytes_.data() + box.start + 4, "free", 4);
        std::fill(bytes_.begin() + box.payload, bytes_.begin() + box.end, 0);
    }

    Cleaned clean_box(const SpanBox& box, int depth) {
        switch (box.type) {
        case type_of("trak"):
        case type_of("udta"):
        case type_of("moov"): return clean(box.payload, box.end, depth + 1);
        case type_of("meta"): return clean_meta(box, depth);
        case type_of("\xA9xyz"):
        case type_of("loci"): free_box(box); return std::nullopt;
        case type_of("XMP_"): return clean_xmp(bytes_.subspan(box.payload, box.end - box.payload));
        default: return std::nullopt;
        }
    }

    // QuickTime's meta box is a plain container, ISO's a full box: the first word tells them apart
    // (a child's size is never 0 there, ISO's version and flags are).
    Cleaned clean_meta(const SpanBox& meta, int depth) {
        const std::size_t from = fits(bytes_, meta.payload, 4) && be_at(bytes_, meta.payload, 4) == 0 ? meta.payload + 4
                                                                                                      : meta.payload;
        std::set<std::uint32_t> location_keys;
        std::optional<SpanBox> ilst;
        for (std::size_t at = from; at < meta.end;) {
            const std::optional<SpanBox> box = span_box(bytes_, at, meta.end);
            if (!box) return meta.end - at < 8 ? Cleaned() : Cleaned("its metadata boxes are damaged");
            if (box->type == type_of("keys")) read_location_keys(*box, location_keys);
            if (box->type == type_of("ilst")) ilst = box;
            at = box->end;
        }
        if (ilst)
            for (std::size_t at = ilst->payload; at < ilst->end;) {
                const std::optional<SpanBox> item = span_box(bytes_, at, ilst->end);
                if (!item) return ilst->end - at < 8 ? Cleaned() : Cleaned("its metadata list is damaged");
                if (item->type == type_of("\xA9xyz") || location_keys.contains(item->type)) free_box(*item);
                at = item->end;
            }
        return clean(from, meta.end, depth + 1);
    }

    // Apple's keys ("com.apple.quicktime.location.ISO6709"): the list's items name them by index, from 1.
    void read_location_keys(const SpanBox& keys, std::set<std::uint32_t>& found) {
        std::size_t at = keys.payload + 8;  // version, flags and the count
        for (std::uint32_t index = 1; at + 8 <= keys.end; ++index) {
            const std::size_t size = be_at(bytes_, at, 4);
            if (size < 8 || size > keys.end - at) return;
            if (names_location({reinterpret_cast<const char*>(bytes_.data() + at + 8), size - 8})) found.insert(index);
            at += size;
        }
    }

    std::span<std::uint8_t> bytes_;
};

// Reads the box's contents whole, cleans them with `clean`, and keeps them as an edit when changed.
template <typename Clean>
Cleaned edit_box(const ByteSource& source, const Box& box, std::vector<ByteEdit>& edits, Clean&& clean) {
    const std::uint64_t size = box.end - box.payload;
    if (size == 0) return std::nullopt;
    if (size > largest_header) return "its header is larger than Mosaiko reads";
    std::vector<std::uint8_t> bytes(size);
    if (source.read_at(box.payload, bytes.data(), bytes.size()) != static_cast<long long>(size))
        return "its header could not be read";
    const std::vector<std::uint8_t> before = bytes;
    if (Cleaned failed = clean(std::span(bytes))) return failed;
    if (bytes != before) edits.push_back({box.payload, std::move(bytes)});
    return std::nullopt;
}

}  // namespace

Cleaned movie_location_edits(const ByteSource& source, std::vector<ByteEdit>& edits) {
    ByteWindow file(source);
    for (std::uint64_t at = 0; at < source.size;) {
        const std::optional<Box> box = box_at(file, at, source.size);
        if (!box) return source.size - at < 8 ? Cleaned() : Cleaned("its boxes are damaged");
        Cleaned failed;
        if (box->type == fourcc("moov") || box->type == fourcc("meta")) {
            // Read with its header, for the walk to take a top-level meta box for what it is.
            const Box whole{box->type, at, box->end};
            failed = edit_box(source, whole, edits, [&](std::span<std::uint8_t> bytes) {
                return MovieCleaner(bytes).clean(0, bytes.size(), 0);
            });
        } else if (box->type == fourcc("uuid") && box->end - box->payload > 16) {
            std::uint8_t id[16];
            if (file.read(box->payload, id, 16) && std::ranges::equal(id, xmp_uuid))
                failed = edit_box(source, *box, edits,
                                  [](std::span<std::uint8_t> bytes) { return clean_xmp(bytes.subspan(16)); });
        }
        if (failed) return failed;
        at = box->end;
    }
    return std::nullopt;
}

}  // namespace mosaiko
