#include "imaging/picture_words.h"

// Index of this file, in order (it runs past 300 lines):
// - as_text
// - as_bytes
// - begins_with
// - utf8_length: the length of the UTF-8 sequence at text[at], or 0 when it is not a valid one (overlong forms
// - is_utf8
// - append_code_point
// - xml_text: XML text with its entity and character references read
// - find_start_tag
// - attribute_form: the text of the property written as an attribute, name="…" (a simple property's short form)
// - xmp_property
// - is_camera_filler
// - clean_words
// - take_exif
// - iptc_of_resources: the IIM records of Photoshop's image resources
// - iptc_record: the first IIM record 2:`dataset` (ObjectName 5, Caption-Abstract 120)
// - find_in_jpeg
// - find_in_png
// - find_in_webp
// - xmp_by_its_wrapper: the XMP packet of a HEIF or AVIF file
// - picture_words

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "imaging/exif.h"

namespace mosaiko {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::string_view as_text(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
Bytes as_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

bool begins_with(Bytes bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::uint32_t be16(Bytes b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t be32(Bytes b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le32(Bytes b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The length of the UTF-8 sequence at text[at], or 0 when it is not a valid one (overlong forms,
// surrogates and code points past U+10FFFF are not).
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint32_t point;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, point = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, point = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, point = lead & 0x07;
    else
        return 0;
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

bool is_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void append_code_point(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | point >> 6);
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | point >> 12);
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | point >> 18);
        out += char(0x80 | (point >> 12 & 0x3F));
        out += char(0x80 | (point >> 6 & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

// The code point of an XML character reference's digits ("#233", "#xE9"); nothing when it names
// no character a text may hold.
std::optional<std::uint32_t> referenced_point(std::string_view reference) {
    if (reference.size() < 2 || reference.size() > 9 || reference[0] != '#') return std::nullopt;
    const bool hex = reference[1] == 'x' || reference[1] == 'X';
    std::uint32_t point = 0;
    const std::string_view digits = reference.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return std::nullopt;
        point = point * (hex ? 16 : 10) + std::uint32_t(value);
    }
    if (point == 0 || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    return point;
}

// XML text with its entity and character references read; a reference it does not know stays as
// it is written.
std::string xml_text(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // A reference is short: the search for its end stops soon, so that a packet of ampersands
        // costs no more than its length.
        const std::size_t end = text[at] == '&' ? text.substr(at, 12).find(';') : std::string_view::npos;
        const std::size_t semicolon = end == std::string_view::npos ? end : at + end;
        if (semicolon == std::string_view::npos) {
            out += text[at++];
            continue;
        }
        const std::string_view name = text.substr(at + 1, semicolon - at - 1);
        constexpr std::array<std::pair<std::string_view, char>, 5> entities{
            {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
        const auto entity =
            std::find_if(entities.begin(), entities.end(), [&](const auto& e) { return e.first == name; });
        if (entity != entities.end()) {
            out += entity->second;
        } else if (const std::optional<std::uint32_t> point = referenced_point(name)) {
            append_code_point(out, *point);
        } else {
            out += text.substr(at, semicolon - at + 1);
        }
        at = semicolon + 1;
    }
    return out;
}

// Where the element <name …> (not <nameMore …>) begins in `xml` at or after `from`, and where its
// start tag ends (past the ">"); nothing when there is none or it closes itself.
struct StartTag {
    std::size_t begin, end;
};
std::optional<StartTag> find_start_tag(std::string_view xml, std::string_view name, std::size_t from) {
    const std::string open = "<" + std::string(name);
    for (std::size_t at = xml.find(open, from); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after >= xml.size()) return std::nullopt;
        const char next = xml[after];
        if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '/') continue;
        const std::size_t close = xml.find('>', after);
        if (close == std::string_view::npos || xml[close - 1] == '/') return std::nullopt;
        return StartTag{at, close + 1};
    }
    return std::nullopt;
}

// The text of the property written as an attribute, name="…" (a simple property's short form).
std::optional<std::string> attribute_form(std::string_view packet, std::string_view name) {
    for (std::size_t at = packet.find(name); at != std::string_view::npos; at = packet.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if (at == 0 ||
            (packet[at - 1] != ' ' && packet[at - 1] != '\t' && packet[at - 1] != '\n' && packet[at - 1] != '\r'))
            continue;
        if (after + 1 >= packet.size() || packet[after] != '=' ||
            (packet[after + 1] != '"' && packet[after + 1] != '\''))
            continue;
        const std::size_t end = packet.find(packet[after + 1], after + 2);
        if (end == std::string_view::npos) return std::nullopt;
        return xml_text(packet.substr(after + 2, end - after - 2));
    }
    return std::nullopt;
}

}  // namespace

std::string xmp_property(std::string_view packet, std::string_view name) {
    const std::optional<StartTag> property = find_start_tag(packet, name, 0);
    if (!property) return attribute_form(packet, name).value_or("");
    const std::size_t end = packet.find("</" + std::string(name) + ">", property->end);
    if (end == std::string_view::npos) return {};
    const std::string_view inside = packet.substr(property->end, end - property->end);
    // A language alternative: the x-default item, else the first.
    std::optional<std::string_view> chosen;
    for (std::optional<StartTag> item = find_start_tag(inside, "rdf:li", 0); item;
         item = find_start_tag(inside, "rdf:li", item->end)) {
        const std::size_t item_end = inside.find("</rdf:li>", item->end);
        if (item_end == std::string_view::npos) break;
        const std::string_view text = inside.substr(item->end, item_end - item->end);
        const std::string_view tag = inside.substr(item->begin, item->end - item->begin);
        const bool is_default = tag.find("xml:lang=\"x-default\"") != std::string_view::npos ||
                                tag.find("xml:lang='x-default'") != std::string_view::npos;
        if (!chosen || is_default) chosen = text;
        if (is_default) break;
    }
    if (!chosen && inside.find('<') == std::string_view::npos) chosen = inside;  // a simple property
    if (!chosen || chosen->find('<') != std::string_view::npos) return {};
    return xml_text(*chosen);
}

bool is_camera_filler(std::string_view description) {
    std::string upper;
    bool lower_case = false;  // a camera writes in capitals; a person who wrote "my digital camera" meant it
    for (const char c : description) {
        lower_case = lower_case || (c >= 'a' && c <= 'z');
        upper += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    while (!upper.empty() && upper.front() == ' ') upper.erase(0, 1);
    // What cameras, phones and scanners write there on their own.
    constexpr std::string_view fillers[] = {
        "",        "DIGITAL CAMERA", "SONY DSC", "DSC",     "EXIF_JPEG_PICTURE",
        "DEFAULT", "IMAGE",          "PICTURE",  "CAMERA",  "LEAD TECHNOLOGIES INC. V1.01",
        "DCIM",    "UNTITLED",       "SAMSUNG",  "OLYMPUS", "HP PHOTOSMART"};
    if (std::find(std::begin(fillers), std::end(fillers), upper) != std::end(fillers)) return true;
    // "OLYMPUS DIGITAL CAMERA", "KONICA MINOLTA DIGITAL CAMERA", "PENTAX DIGITAL CAMERA", …
    constexpr std::string_view digital_camera = " DIGITAL CAMERA";
    return !lower_case && upper.size() > digital_camera.size() && upper.ends_with(digital_camera);
}

std::string clean_words(Bytes bytes) {
    std::string_view raw = as_text(bytes);
    raw = raw.substr(0, raw.find('\0'));
    std::string text;
    if (is_utf8(raw)) {
        text = raw;
    } else {
        for (const char c : raw) append_code_point(text, static_cast<unsigned char>(c));  // Latin-1
    }
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(text, at);
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // Control characters (C0, DEL, C1) become blanks, and blanks run together.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        const bool blank = lead <= 0x20 || lead == 0x7F || c1;
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            if (out.size() + length > most_word_bytes) break;
            out.append(text, at, length);
        }
        at += length;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

namespace {

// What a file holds that words come from, as found in its container.
struct Sources {
    Bytes xmp;
    Bytes iptc;         // IIM records
    Bytes photoshop;    // Photoshop image resources, which hold the IIM records
    Bytes description;  // EXIF ImageDescription
};

void take_exif(Bytes exif, Sources& found) {
    const TiffWords words = tiff_words(exif);
    if (found.description.empty()) found.description = words.description;
    if (found.xmp.empty()) found.xmp = words.xmp;
    if (found.iptc.empty()) found.iptc = words.iptc;
}

// The IIM records of Photoshop's image resources: those of resource 0x0404.
Bytes iptc_of_resources(Bytes resources) {
    std::size_t at = 0;
    while (resources.size() - at >= 12 && begins_with(resources.subspan(at), "8BIM")) {
        const std::uint32_t id = be16(resources, at + 4);
        const std::size_t name_bytes = (1 + std::size_t(resources[at + 6]) + 1) & ~std::size_t(1);  // padded to even
        const std::size_t size_at = at + 6 + name_bytes;
        if (resources.size() < size_at + 4) break;
        const std::uint64_t size = be32(resources, size_at);
        if (size > resources.size() - size_at - 4) break;
        if (id == 0x0404) return resources.subspan(size_at + 4, std::size_t(size));
        at = size_at + 4 + std::size_t((size + 1) & ~std::uint64_t(1));
        if (at > resources.size()) break;
    }
    return {};
}

// The first IIM record 2:`dataset` (ObjectName 5, Caption-Abstract 120).
Bytes iptc_record(Bytes records, std::uint8_t dataset) {
    std::size_t at = 0;
    while (records.size() - at >= 5 && records[at] == 0x1C) {
        const std::uint32_t size = be16(records, at + 3);
        if (size & 0x8000) break;  // an extended length: no caption is that long
        if (size > records.size() - at - 5) break;
        if (records[at + 1] == 2 && records[at + 2] == dataset) return records.subspan(at + 5, size);
        at += 5 + size;
    }
    return {};
}

void find_in_jpeg(Bytes file, Sources& found) {
    constexpr std::string_view xmp_signature("http://ns.adobe.com/xap/1.0/\0", 29);
    constexpr std::string_view photoshop_signature("Photoshop 3.0\0", 14);
    std::size_t at = 2;
    while (file.size() - at >= 4 && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return;  // the coded picture: no more metadata before it
        const std::uint32_t length = be16(file, at + 2);
        if (length < 2 || length > file.size() - at - 2) return;
        const Bytes segment = file.subspan(at + 4, length - 2);
        if (marker == 0xE1 && begins_with(segment, std::string_view("Exif\0\0", 6)))
            take_exif(segment, found);
        else if (marker == 0xE1 && begins_with(segment, xmp_signature) && found.xmp.empty())
            found.xmp = segment.subspan(xmp_signature.size());
        else if (marker == 0xED && begins_with(segment, photoshop_signature) && found.photoshop.empty())
            found.photoshop = segment.subspan(photoshop_signature.size());
        at += 2 + length;
    }
}

void find_in_png(Bytes file, Sources& found) {
    constexpr std::string_view xmp_keyword("XML:com.adobe.xmp\0", 18);
    std::size_t at = 8;
    while (file.size() - at >= 12) {
        const std::uint64_t length = be32(file, at);
        if (length > file.size() - at - 12) return;
        const Bytes type = file.subspan(at + 4, 4);
        const Bytes data = file.subspan(at + 8, std::size_t(length));
        if (begins_with(type, "eXIf")) {
            take_exif(data, found);
        } else if (begins_with(type, "iTXt") && begins_with(data, xmp_keyword) && found.xmp.empty()) {
            // Keyword, compression flag and method, language and translated keyword, then the text;
            // a compressed packet is passed over.
            const Bytes rest = data.subspan(xmp_keyword.size());
            const std::string_view fields = as_text(rest);
            const std::size_t language_end = fields.find('\0', 2);
            const std::size_t translated_end =
                language_end == std::string_view::npos ? language_end : fields.find('\0', language_end + 1);
            if (rest.size() >= 2 && rest[0] == 0 && translated_end != std::string_view::npos)
                found.xmp = rest.subspan(translated_end + 1);
        } else if (begins_with(type, "IEND")) {
            return;
        }
        at += 12 + std::size_t(length);
    }
}

void find_in_webp(Bytes file, Sources& found) {
    std::size_t at = 12;
    // A chunk's padding byte may be the one the file lacks: `at` then stands past the end.
    while (at <= file.size() && file.size() - at >= 8) {
        const std::uint64_t length = le32(file, at + 4);
        if (length > file.size() - at - 8) return;
        const Bytes data = file.subspan(at + 8, std::size_t(length));
        if (begins_with(file.subspan(at), "EXIF"))
            take_exif(data, found);
        else if (begins_with(file.subspan(at), "XMP ") && found.xmp.empty())
            found.xmp = data;
        at += 8 + std::size_t((length + 1) & ~std::uint64_t(1));
    }
}

// The XMP packet of a HEIF or AVIF file, found as the XMP standard lets a reader find a packet it
// cannot reach through the file's structure: by its wrapper, "<x:xmpmeta" to "</x:xmpmeta>". The
// packet is an item of the file, stored as it is (libheif and exiftool write it so), and a search
// over the file costs a millisecond where walking its item tables would take a second parser.
Bytes xmp_by_its_wrapper(Bytes file) {
    const std::string_view text = as_text(file);
    const std::size_t begin = text.find("<x:xmpmeta");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find("</x:xmpmeta>", begin);
    if (end == std::string_view::npos) return {};
    return file.subspan(begin, end - begin);
}

}  // namespace

PictureWords picture_words(Bytes file) {
    Sources found;
    if (begins_with(file, "\xFF\xD8"))
        find_in_jpeg(file, found);
    else if (begins_with(file, "\x89PNG\r\n\x1A\n"))
        find_in_png(file, found);
    else if (begins_with(file, "RIFF") && file.size() >= 12 && begins_with(file.subspan(8), "WEBP"))
        find_in_webp(file, found);
    else if (begins_with(file, std::string_view("II*\0", 4)) || begins_with(file, std::string_view("MM\0*", 4)))
        take_exif(file, found);
    else if (file.size() >= 8 && begins_with(file.subspan(4), "ftyp"))
        found.xmp = xmp_by_its_wrapper(file);
    if (found.iptc.empty() && !found.photoshop.empty()) found.iptc = iptc_of_resources(found.photoshop);

    PictureWords words;
    const std::string_view packet = as_text(found.xmp);
    words.title = clean_words(as_bytes(xmp_property(packet, "dc:title")));
    if (words.title.empty()) words.title = clean_words(iptc_record(found.iptc, 5));
    words.description = clean_words(as_bytes(xmp_property(packet, "dc:description")));
    if (words.description.empty()) words.description = clean_words(iptc_record(found.iptc, 120));
    if (words.description.empty()) {
        words.description = clean_words(found.description);
        if (is_camera_filler(words.description)) words.description.clear();
    }
    if (words.description == words.title) words.description.clear();
    return words;
}

}  // namespace mosaiko
