// Writes an album page from a description on standard input, for the browser test and the
// screenshots to have a page before the command line makes album sites. One record a line,
// fields separated by tabs:
//   name     NAME
//   crumb    NAME  INDEX_PATH
//   album    NAME  FOLDER  COVER_PATH  WIDTH  HEIGHT  PICTURE_COUNT
//   picture  COPY_PATH  THUMBNAIL_PATH  WIDTH  HEIGHT  FILE_NAME
// The page, with the built-in stylesheet, goes to standard output.

#include <iostream>
#include <string>
#include <vector>

#include "gallery/album_page.h"

namespace {

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

int main() {
    mosaiko::AlbumPage page;
    std::string line;
    for (int number = 1; std::getline(std::cin, line); ++number) {
        const auto f = fields_of(line);
        if (f[0] == "name" && f.size() == 2) {
            page.name = f[1];
        } else if (f[0] == "crumb" && f.size() == 3) {
            page.crumbs.push_back({f[1], f[2]});
        } else if (f[0] == "album" && f.size() == 7) {
            page.albums.push_back({f[1], f[2], f[3], static_cast<std::uint32_t>(std::stoul(f[4])),
                                   static_cast<std::uint32_t>(std::stoul(f[5])), std::stoull(f[6])});
        } else if (f[0] == "picture" && f.size() == 6) {
            page.pictures.push_back({f[1], f[2], static_cast<std::uint32_t>(std::stoul(f[3])),
                                     static_cast<std::uint32_t>(std::stoul(f[4])), f[5]});
        } else {
            std::cerr << "album_page_fixture: line " << number << " is no record\n";
            return 2;
        }
    }
    std::cout << mosaiko::album_page_html(page, mosaiko::album_stylesheet);
    return std::cout.flush() ? 0 : 1;
}
