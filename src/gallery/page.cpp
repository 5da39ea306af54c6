#include "gallery/page.h"

namespace mosaiko {

std::string page_header(std::string_view stylesheet) {
    std::string header(page_opening);
    header += stylesheet;
    header += "\n</style></head>\n<body>\n";
    return header;
}

std::string link_text(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
        case '%': out += "%25"; break;
        case '#': out += "%23"; break;
        case '?': out += "%3F"; break;
        case '\\': out += "%5C"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Browsers drop tabs and line breaks from links, and a line feed would split the
            // entry's line: control characters are percent-encoded too. So is every byte past
            // ASCII: a server that names no charset makes browsers read the page as
            // windows-1252, and "café.jpg" would be asked for as "cafÃ©.jpg".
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

std::string page_line(std::string_view image_dir, std::string_view file_name, std::string_view preview_dir,
                      std::string_view stem) {
    std::string line = "<a href=\"";
    line += link_text(image_dir);
    line += '/';
    line += link_text(file_name);
    line += "\"><img src=\"";
    line += link_text(preview_dir);
    line += '/';
    line += link_text(stem);
    line += ".webp\"></a>\n";
    return line;
}

}  // namespace mosaiko
