#include "gallery/site/site_text.h"

namespace mosaiko {

namespace {

// Only the first segment can be taken for a scheme: a scheme ends at its ":", before any "/".
// Percent-encoding and HTML escaping bring no ":" of their own, so the raw path answers.
bool reads_as_scheme(std::string_view relative_path) {
    const std::string_view first_segment = relative_path.substr(0, relative_path.find('/'));
    return first_segment.find(':') != std::string_view::npos;
}

// Appends `c` as an HTML document must carry it inside text or an attribute value: `&`, `<`,
// `>`, `"` and `'` as character references. Answers false, appending nothing, for any other byte.
bool append_html_reference(std::string& out, char c) {
    switch (c) {
    case '&': out += "&amp;"; return true;
    case '<': out += "&lt;"; return true;
    case '>': out += "&gt;"; return true;
    case '"': out += "&quot;"; return true;
    case '\'': out += "&#39;"; return true;
    default: return false;
    }
}

}  // namespace

void append_html_text(std::string& out, std::string_view text) {
    for (char c : text) {
        if (append_html_reference(out, c)) continue;
        if (c != '\t' && c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F))
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
}

std::string link_to(std::string_view relative_path) {
    std::string out;
    out.reserve(relative_path.size() + 2);
    if (reads_as_scheme(relative_path)) out += "./";
    for (char c : relative_path) {
        switch (c) {
        case '%': out += "%25"; break;
        case '#': out += "%23"; break;
        case '?': out += "%3F"; break;
        case '\\': out += "%5C"; break;
        default:
            if (append_html_reference(out, c)) break;
            // A line feed would also split the plain page's entry line in two.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                constexpr char hex[] = "0123456789ABCDEF";
                out += '%';
                out += hex[static_cast<unsigned char>(c) >> 4];
                out += hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string srcset_link_to(std::string_view relative_path) {
    std::string out;
    for (const char c : link_to(relative_path)) {
        if (c == ' ')
            out += "%20";
        else if (c == ',')
            out += "%2C";
        else
            out += c;
    }
    return out;
}

}  // namespace mosaiko
