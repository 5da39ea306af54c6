#include "gallery/albums/album_download.h"

#include <cmath>
#include <iterator>

#include "gallery/site/site_text.h"

namespace mosaiko {

std::string size_text(std::uint64_t bytes, std::string_view decimal_mark) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    // Rounded as shown, so that 999,999 bytes read "1.0 MB", not "1000 KB".
    while (unit + 1 < std::size(units) && value >= 999.5) {
        value /= 1000;
        ++unit;
    }
    // Written out by hand rather than by printf, whose decimal mark follows the process's locale.
    if (value >= 9.95) return std::to_string(std::llround(value)) + " " + units[unit];
    const long long tenths = std::llround(value * 10);
    return std::to_string(tenths / 10) + std::string(decimal_mark) + std::to_string(tenths % 10) + " " + units[unit];
}

void append_album_download(std::string& out, const AlbumDownload& download, const PageWords& words) {
    if (download.path.empty()) return;
    out += "<p class=\"download\"><a href=\"";
    out += link_to(download.path);
    out += "\" download=\"";
    append_html_text(out, download.save_as);
    out += "\">";
    append_html_text(out, std::string(words.download_all) + " (" + count_of_pictures(download.pictures, words) + ", " +
                              size_text(download.bytes, words.decimal_mark) + ")");
    out += "</a></p>\n";
}

}  // namespace mosaiko
