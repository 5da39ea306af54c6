#include <algorithm>
#include <cstring>

#include "imaging/location/location_parts.h"

namespace mosaiko {

namespace {

constexpr std::uint16_t gps_info_tag = 0x8825;
constexpr std::uint16_t exif_ifd_tag = 0x8769;
constexpr std::uint16_t sub_ifds_tag = 0x014A;
constexpr std::uint16_t xmp_tag = 0x02BC;
// BodySerialNumber, LensSerialNumber and DNG's CameraSerialNumber: they tie every picture to one
// person's camera as surely as a name.
constexpr std::uint16_t serial_tags[] = {0xA431, 0xA435, 0xC62F};
// A file's directories, however linked: enough for any camera's, and a bound for a cycle.
constexpr int most_directories = 64;
constexpr int deepest = 4;

std::uint64_t type_size(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 9:
    case 11:
    case 13: return 4;
    case 5:
    case 10:
    case 12: return 8;
    default: return 0;
    }
}

struct Entry {
    std::size_t at;  // of the 12-byte entry
    std::uint16_t tag, type;
    std::uint32_t count;
    std::uint64_t value_bytes;
    std::size_t value_at;  // in the entry when value_bytes <= 4, else where its offset points
};

class TiffCleaner {
public:
    explicit TiffCleaner(std::span<std::uint8_t> tiff) : tiff_(tiff), little_(tiff[0] == 'I') {}

    Cleaned clean() {
        std::uint32_t next = u32(4);
        // IFD0 and the directories chained after it (a RAW's preview and full-size pictures).
        for (int chained = 0; next != 0; ++chained) {
            if (chained == most_directories) return "its TIFF directories do not end";
            if (Cleaned failed = clean_directory(next, 0, &next)) return failed;
        }
        return std::nullopt;
    }

private:
    std::uint32_t u(std::size_t at, std::size_t count) const {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= std::uint32_t(tiff_[at + i]) << (8 * (little_ ? i : count - 1 - i));
        return value;
    }
    std::uint32_t u32(std::size_t at) const { return u(at, 4); }

    Entry entry_at(std::size_t at) const {
        Entry entry{at, std::uint16_t(u(at, 2)), std::uint16_t(u(at + 2, 2)), u32(at + 4), 0, at + 8};
        entry.value_bytes = type_size(entry.type) * entry.count;
        if (entry.value_bytes > 4) entry.value_at = u32(at + 8);
        return entry;
    }

    // The bytes of an entry's value, when they lie inside the structure (one that points outside
    // it is read by no one, and there is nothing of ours to zero).
    std::span<std::uint8_t> value_of(const Entry& entry) const {
        if (!fits(tiff_, entry.value_at, entry.value_bytes)) return {};
        return tiff_.subspan(entry.value_at, entry.value_bytes);
    }

    Cleaned directory_bounds(std::uint32_t at, std::uint16_t& count) {
        if (++directories_ > most_directories) return "its TIFF directories do not end";
        if (!fits(tiff_, at, 2)) return "a TIFF directory lies outside the file";
        count = std::uint16_t(u(at, 2));
        if (!fits(tiff_, std::uint64_t(at) + 2, std::uint64_t(count) * 12 + 4)) return "a TIFF directory is cut short";
        return std::nullopt;
    }

    // Every entry of the GPS directory zeroed with its value, and its count: an empty directory.
    Cleaned empty_gps_directory(std::uint32_t at) {
        std::uint16_t count = 0;
        if (Cleaned failed = directory_bounds(at, count)) return failed;
        for (std::uint16_t i = 0; i < count; ++i) {
            const Entry entry = entry_at(at + 2 + std::size_t(i) * 12);
            if (entry.value_bytes > 4) std::ranges::fill(value_of(entry), 0);
        }
        std::fill_n(tiff_.begin() + at, 2 + std::size_t(count) * 12 + 4, 0);
        return std::nullopt;
    }

    // Each directory an entry points to (one, or an array of SubIFDs).
    Cleaned clean_pointed(const Entry& entry, int depth) {
        if (depth >= deepest) return "its TIFF directories nest too deep";
        if (entry.type != 4 && entry.type != 13) return "a TIFF directory pointer has the wrong type";
        const std::span<std::uint8_t> offsets = value_of(entry);
        if (offsets.size() != entry.value_bytes) return "a TIFF directory pointer lies outside the file";
        for (std::size_t i = 0; i + 4 <= offsets.size(); i += 4)
            if (Cleaned failed = clean_directory(u32(entry.value_at + i), depth + 1, nullptr)) return failed;
        return std::nullopt;
    }

    Cleaned clean_entry(const Entry& entry, int depth) {
        if (entry.tag == gps_info_tag) {
            if (entry.type != 4 && entry.type != 13) return "its GPS directory pointer has the wrong type";
            return empty_gps_directory(u32(entry.at + 8));
        }
        if (entry.tag == exif_ifd_tag || entry.tag == sub_ifds_tag) return clean_pointed(entry, depth);
        if (entry.tag == xmp_tag) {
            const std::span<std::uint8_t> xmp = value_of(entry);
            return xmp.size() == entry.value_bytes ? clean_xmp(xmp) : Cleaned("its XMP lies outside the file");
        }
        if (std::ranges::find(serial_tags, entry.tag) != std::end(serial_tags)) {
            if (entry.value_bytes <= 4)
                std::fill_n(tiff_.begin() + entry.value_at, 4, 0);
            else
                std::ranges::fill(value_of(entry), 0);
        }
        return std::nullopt;
    }

    Cleaned clean_directory(std::uint32_t at, int depth, std::uint32_t* next) {
        std::uint16_t count = 0;
        if (Cleaned failed = directory_bounds(at, count)) return failed;
        std::optional<std::uint16_t> gps;
        for (std::uint16_t i = 0; i < count; ++i) {
            const Entry entry = entry_at(at + 2 + std::size_t(i) * 12);
            if (Cleaned failed = clean_entry(entry, depth)) return failed;
            if (entry.tag == gps_info_tag) gps = i;
        }
        if (next != nullptr) *next = u32(at + 2 + std::size_t(count) * 12);
        if (gps) drop_entry(at, count, *gps);
        return std::nullopt;
    }

    // The entry taken out of its directory: the later ones and the next directory's offset moved
    // up by one entry, the 12 bytes left at the end zeroed. No offset anywhere points into a
    // directory's entries, so nothing else moves.
    void drop_entry(std::uint32_t at, std::uint16_t count, std::uint16_t index) {
        const auto entries = tiff_.begin() + at + 2;
        std::copy(entries + (index + 1) * 12, entries + count * 12 + 4, entries + index * 12);
        std::fill(entries + (count - 1) * 12 + 4, entries + count * 12 + 4, 0);
        const std::uint16_t fewer = count - 1;
        tiff_[at] = std::uint8_t(little_ ? fewer & 0xFF : fewer >> 8);
        tiff_[at + 1] = std::uint8_t(little_ ? fewer >> 8 : fewer & 0xFF);
    }

    std::span<std::uint8_t> tiff_;
    bool little_;
    int directories_ = 0;
};

bool known_header(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) return false;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I', big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!little && !big) return false;
    const std::uint16_t magic = little ? std::uint16_t(tiff[2] | tiff[3] << 8) : std::uint16_t(tiff[2] << 8 | tiff[3]);
    // TIFF's 42, Olympus's "RO" and "SR", Panasonic's 0x55.
    return magic == 42 || magic == 0x4F52 || magic == 0x5352 || magic == 0x55;
}

}  // namespace

Cleaned clean_tiff(std::span<std::uint8_t> tiff) {
    if (!known_header(tiff)) return "its EXIF block is not a TIFF structure Mosaiko knows";
    return TiffCleaner(tiff).clean();
}

}  // namespace mosaiko
