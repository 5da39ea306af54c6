/*
 * Searches an XMP packet as plain text for qualified names whose local part is to be removed, and
 * overwrites the element or attribute each belongs to with spaces. It does not parse the XML: each
 * colon is a candidate, the name is widened from it in both directions, and the character before
 * the name decides between element and attribute. The search reads the same bytes it blanks, so
 * names inside a part already blanked are not met again. A form it cannot blank is answered with a
 * reason, and the search stops there.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "imaging/location/location_parts.h"

namespace mosaiko {

namespace {

// Serial numbers by their XMP names (aux:, exifEX:): a camera's and a lens's.
constexpr std::array<std::string_view, 4> serial_names = {"SerialNumber", "LensSerialNumber", "BodySerialNumber",
                                                          "CameraSerialNumber"};

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the local name after a prefix's colon is one we take out: any "GPS…" (exif:GPSLatitude,
// DJI's drone-dji:GpsLatitude) or a serial number.
bool removed_name(std::string_view local) {
    if (local.size() >= 3 && (local[0] == 'G' || local[0] == 'g') && (local[1] == 'P' || local[1] == 'p') &&
        (local[2] == 'S' || local[2] == 's'))
        return true;
    // Unlike the GPS prefix, a serial number's name has to match in full and in case.
    return std::ranges::find(serial_names, local) != serial_names.end();
}

class XmpBlanker {
public:
    explicit XmpBlanker(std::span<std::uint8_t> xmp)
        : bytes_(xmp), text_(reinterpret_cast<const char*>(xmp.data()), xmp.size()) {}

    Cleaned clean() {
        // The search goes on from the colon just handled, not from the end of what was blanked;
        // the rest of that element is spaces by now, its closing tag included.
        for (std::size_t colon = text_.find(':'); colon != std::string_view::npos; colon = text_.find(':', colon + 1)) {
            std::size_t end = colon + 1;
            while (end < text_.size() && name_char(text_[end])) ++end;
            if (!removed_name(text_.substr(colon + 1, end - colon - 1))) continue;
            std::size_t start = colon;
            while (start > 0 && name_char(text_[start - 1])) --start;
            if (start == colon) continue;  // no prefix: not a qualified name
            // Only an opening tag has '<' directly before its prefix. A closing tag left without
            // its opening one has '/' there, so it goes to blank_attribute, which refuses it.
            Cleaned failed = start > 0 && text_[start - 1] == '<'
                                 ? blank_element(start - 1, text_.substr(start, end - start))
                                 : blank_attribute(start, end);
            if (failed) return failed;
        }
        return std::nullopt;
    }

private:
    void blank(std::size_t from, std::size_t to) { std::fill(bytes_.begin() + from, bytes_.begin() + to, ' '); }

    // <exif:GPSLatitude>…</exif:GPSLatitude>, or <exif:GPSAltitude …/>: the whole element.
    Cleaned blank_element(std::size_t open, std::string_view name) {
        const std::size_t tag_end = text_.find('>', open);
        if (tag_end == std::string_view::npos) return "its XMP has an element that does not end";
        // An element closed within its own tag has no closing tag to look for.
        if (text_[tag_end - 1] == '/') {
            blank(open, tag_end + 1);
            return std::nullopt;
        }
        // The name is a view into the packet, copied here into a string of its own to search with.
        const std::string closing = "</" + std::string(name);
        std::size_t close = text_.find(closing, tag_end);
        // Passes over closing tags whose names merely begin the same: for exif:GPSLatitude,
        // </exif:GPSLatitudeRef> is not the end.
        while (close != std::string_view::npos && close + closing.size() < text_.size() &&
               name_char(text_[close + closing.size()]))
            close = text_.find(closing, close + 1);
        const std::size_t close_end = close == std::string_view::npos ? close : text_.find('>', close);
        if (close_end == std::string_view::npos) return "its XMP has an element that does not end";
        blank(open, close_end + 1);
        return std::nullopt;
    }

    // exif:GPSLatitude="51,30.1N" among a description's attributes.
    Cleaned blank_attribute(std::size_t start, std::size_t end) {
        // An attribute follows white space. Anything else before the name, such as a quote or
        // text, means it stands where blanking up to the next quote could damage something else.
        if (start == 0 || !space(text_[start - 1])) return "its XMP names a location where Mosaiko cannot remove it";
        std::size_t at = end;
        while (at < text_.size() && space(text_[at])) ++at;
        if (at == text_.size() || text_[at] != '=') return "its XMP names a location where Mosaiko cannot remove it";
        ++at;
        while (at < text_.size() && space(text_[at])) ++at;
        if (at == text_.size() || (text_[at] != '"' && text_[at] != '\''))
            return "its XMP has an attribute without a value";
        // The value ends at the same kind of quote that opened it, so an apostrophe inside double
        // quotes does not cut it short.
        const std::size_t closing = text_.find(text_[at], at + 1);
        if (closing == std::string_view::npos) return "its XMP has an attribute that does not end";
        blank(start, closing + 1);
        return std::nullopt;
    }

    std::span<std::uint8_t> bytes_;
    // Declared after bytes_ but built from the same span; the packet has to outlive both.
    std::string_view text_;  // the same bytes, read as they are blanked
};

}  // namespace

Cleaned clean_xmp(std::span<std::uint8_t> xmp) { return XmpBlanker(xmp).clean(); }

}  // namespace mosaiko
