#pragma once

// The link of an album's page to the album's download (--album-zip): "Download all (12 pictures,
// 48 MB)" in the page's language, saved under the album's own name.

#include <cstdint>
#include <string>
#include <string_view>

#include "gallery/albums/page_words.h"

namespace mosaiko {

// `path` is the download relative to the page, raw ("album.zip"); none is linked when it is empty.
// `save_as` is the name a browser offers to save it under ("Trip.zip").
struct AlbumDownload {
    std::string path;
    std::string save_as;
    std::uint64_t pictures = 0;
    std::uint64_t bytes = 0;
};

// A size as a file manager shows it, in powers of 1000: "512 bytes", "4.2 MB", "48 MB", "1.3 GB";
// `decimal_mark` stands between a size's units and tenths ("4,2 MB").
std::string size_text(std::uint64_t bytes, std::string_view decimal_mark = ".");

// Appends the download's link in the page's words, a line of its own; nothing when there is none.
void append_album_download(std::string& out, const AlbumDownload& download, const PageWords& words);

}  // namespace mosaiko
