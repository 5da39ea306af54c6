#include "gallery/albums/album_download.h"

#include <cstdio>

#include "files/counted.h"
#include "gallery/site/site_text.h"

namespace mosaiko {

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1000) return counted(bytes, "byte");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    // Rounded as shown, so that 999,999 bytes read "1.0 MB", not "1000 KB".
    while (unit + 1 < std::size(units) && value >= 999.5) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    if (value < 9.95)
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    return text;
}

void append_album_download(std::string& out, const AlbumDownload& download) {
    if (download.path.empty()) return;
    out += "<p class=\"download\"><a href=\"";
    out += link_to(download.path);
    out += "\" download=\"";
    append_html_text(out, download.save_as);
    out += "\">Download all (";
    out += counted(download.pictures, "picture");
    out += ", ";
    out += size_text(download.bytes);
    out += ")</a></p>\n";
}

}  // namespace mosaiko
