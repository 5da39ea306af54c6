#include "imaging/exif.h"

#include <cstring>

namespace mosaiko {

namespace {

constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t description_tag = 0x010E;     // ImageDescription
constexpr std::uint16_t xmp_tag = 0x02BC;             // the XMP packet, in a TIFF file
constexpr std::uint16_t iptc_tag = 0x83BB;            // the IPTC records, in a TIFF file
constexpr std::uint16_t exif_directory_tag = 0x8769;  // in the first directory: where the Exif directory is
constexpr std::uint16_t date_taken_tag = 0x9003;      // DateTimeOriginal
constexpr std::uint16_t offset_taken_tag = 0x9011;    // OffsetTimeOriginal
constexpr std::uint16_t subsec_taken_tag = 0x9291;    // SubSecTimeOriginal

constexpr std::uint16_t type_byte = 1;
constexpr std::uint16_t type_ascii = 2;
constexpr std::uint16_t type_short = 3;
constexpr std::uint16_t type_long = 4;
constexpr std::uint16_t type_undefined = 7;
constexpr std::uint16_t type_ifd = 13;

using Bytes = std::span<const std::uint8_t>;

// Reads the block in its own byte order; every read is checked against the block's end.
class TiffBytes {
public:
    TiffBytes(Bytes bytes, bool little) : bytes_(bytes), little_(little) {}
    bool has(std::uint64_t at, std::uint64_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
    std::uint16_t u16(std::size_t at) const {
        return little_ ? std::uint16_t(bytes_[at] | bytes_[at + 1] << 8)
                       : std::uint16_t(bytes_[at] << 8 | bytes_[at + 1]);
    }
    std::uint32_t u32(std::size_t at) const {
        return little_ ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                       : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    }
    Bytes slice(std::size_t at, std::size_t count) const { return bytes_.subspan(at, count); }

private:
    Bytes bytes_;
    bool little_;
};

// One 12-byte entry of a directory.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::size_t at;  // where the entry begins in the block
};

// Calls visit(entry) for each entry of the directory at `directory` in turn, and stops at the
// first that runs past the block's end: what was read before it stands.
template <typename Visit>
void for_each_entry(const TiffBytes& tiff, std::uint64_t directory, Visit&& visit) {
    if (!tiff.has(directory, 2)) return;
    const std::uint16_t entries = tiff.u16(std::size_t(directory));
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = directory + 2 + 12 * std::uint64_t(i);
        if (!tiff.has(at, 12)) return;
        const auto entry_at = std::size_t(at);
        visit(Entry{tiff.u16(entry_at), tiff.u16(entry_at + 2), tiff.u32(entry_at + 4), entry_at});
    }
}

// The characters of an ASCII entry: in the entry itself when they fit in its four bytes, else
// where it points. Empty when the entry is of another type or its characters lie outside the block.
Bytes ascii_value(const TiffBytes& tiff, const Entry& entry) {
    if (entry.type != type_ascii || entry.count == 0) return {};
    if (entry.count <= 4) return tiff.slice(entry.at + 8, entry.count);
    const std::uint32_t at = tiff.u32(entry.at + 8);
    return tiff.has(at, entry.count) ? tiff.slice(at, entry.count) : Bytes();
}

// The bytes of an entry of one-byte units (BYTE, ASCII, UNDEFINED) or of LONGs, which writers use
// for the IPTC records too: in the entry itself when they fit in its four bytes, else where it
// points. Empty when they lie outside the block.
Bytes raw_value(const TiffBytes& tiff, const Entry& entry) {
    const std::uint64_t unit = entry.type == type_long ? 4 : 1;
    const std::uint64_t count = entry.count * unit;
    if (count == 0) return {};
    if (count <= 4) return tiff.slice(entry.at + 8, std::size_t(count));
    const std::uint32_t at = tiff.u32(entry.at + 8);
    return tiff.has(at, count) ? tiff.slice(at, std::size_t(count)) : Bytes();
}

// The block's byte order, or nothing when it is no TIFF-shaped block; a leading "Exif\0\0" is
// dropped from `exif`.
std::optional<bool> little_endian(Bytes& exif) {
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return std::nullopt;
    if (std::memcmp(exif.data(), "II*\0", 4) == 0) return true;
    if (std::memcmp(exif.data(), "MM\0*", 4) == 0) return false;
    return std::nullopt;
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The number written by the digits of text[at, at + count); -1 when one is not a digit.
int number_at(Bytes text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar (year 1 or later):
// the year taken to begin in March, so that the leap day ends it.
std::int64_t days_since_epoch(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = y / 400;  // y ≥ 0
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Milliseconds past the second of SubSecTimeOriginal: its first three digits, as a decimal
// fraction ("5" is 500). Trailing spaces and NULs pad it; anything else makes it no fraction.
int subsec_ms(Bytes subsec) {
    std::size_t digits = 0;
    while (digits < subsec.size() && is_digit(subsec[digits])) ++digits;
    for (std::size_t i = digits; i < subsec.size(); ++i)
        if (subsec[i] != ' ' && subsec[i] != '\0') return 0;
    int ms = 0;
    for (std::size_t i = 0; i < 3; ++i) ms = ms * 10 + (i < digits ? subsec[i] - '0' : 0);
    return ms;
}

// OffsetTimeOriginal ("+02:00") in minutes east of UTC; 0 when it is not a valid offset. Offsets
// in use run from −12:00 to +14:00.
int offset_minutes(Bytes offset) {
    if (offset.size() < 6 || (offset[0] != '+' && offset[0] != '-') || offset[3] != ':') return 0;
    const int hours = number_at(offset, 1, 2), minutes = number_at(offset, 4, 2);
    if (hours < 0 || hours > 14 || minutes < 0 || minutes > 59) return 0;
    return (offset[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

}  // namespace

std::optional<std::int64_t> exif_time_ms(Bytes text, Bytes subsec, Bytes offset) {
    // "YYYY:MM:DD HH:MM:SS": the separators where they belong, digits everywhere else.
    constexpr char shape[] = "dddd:dd:dd dd:dd:dd";
    if (text.size() < sizeof shape - 1) return std::nullopt;
    for (std::size_t i = 0; i + 1 < sizeof shape; ++i)
        if (shape[i] == 'd' ? !is_digit(text[i]) : text[i] != std::uint8_t(shape[i])) return std::nullopt;
    const int year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
    const int hour = number_at(text, 11, 2), minute = number_at(text, 14, 2), second = number_at(text, 17, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t seconds = days_since_epoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000 + subsec_ms(subsec) - std::int64_t(offset_minutes(offset)) * 60000;
}

ExifFacts exif_facts(Bytes exif) {
    ExifFacts facts;
    const std::optional<bool> little = little_endian(exif);
    if (!little) return facts;
    const TiffBytes tiff(exif, *little);

    // The first directory (that of the main picture) holds the Orientation and the pointer to the
    // Exif directory; the first of each counts.
    bool orientation_seen = false;
    std::optional<std::uint32_t> exif_directory;
    for_each_entry(tiff, tiff.u32(4), [&](const Entry& entry) {
        if (entry.tag == orientation_tag && !orientation_seen) {
            orientation_seen = true;
            // A single short sits in the entry itself.
            const int value = entry.type == type_short && entry.count >= 1 ? tiff.u16(entry.at + 8) : 1;
            facts.orientation = value >= 1 && value <= 8 ? value : 1;
        } else if (entry.tag == exif_directory_tag && !exif_directory && entry.count == 1 &&
                   (entry.type == type_long || entry.type == type_ifd)) {
            exif_directory = tiff.u32(entry.at + 8);
        }
    });
    if (!exif_directory) return facts;

    Bytes date, offset, subsec;
    for_each_entry(tiff, *exif_directory, [&](const Entry& entry) {
        if (entry.tag == date_taken_tag && date.empty())
            date = ascii_value(tiff, entry);
        else if (entry.tag == offset_taken_tag && offset.empty())
            offset = ascii_value(tiff, entry);
        else if (entry.tag == subsec_taken_tag && subsec.empty())
            subsec = ascii_value(tiff, entry);
    });
    if (!date.empty()) facts.taken_ms = exif_time_ms(date, subsec, offset);
    if (facts.taken_ms) facts.taken_offset_minutes = offset_minutes(offset);
    return facts;
}

TiffWords tiff_words(Bytes exif) {
    TiffWords words;
    const std::optional<bool> little = little_endian(exif);
    if (!little) return words;
    const TiffBytes tiff(exif, *little);
    for_each_entry(tiff, tiff.u32(4), [&](const Entry& entry) {
        const bool bytes = entry.type == type_byte || entry.type == type_undefined;
        if (entry.tag == description_tag && words.description.empty())
            words.description = ascii_value(tiff, entry);
        else if (entry.tag == xmp_tag && words.xmp.empty() && bytes)
            words.xmp = raw_value(tiff, entry);
        else if (entry.tag == iptc_tag && words.iptc.empty() && (bytes || entry.type == type_long))
            words.iptc = raw_value(tiff, entry);
    });
    return words;
}

}  // namespace mosaiko
