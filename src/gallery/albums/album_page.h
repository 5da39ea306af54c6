#pragma once

// The text of one album's index.html in an album site: breadcrumb, sub-album tiles, picture
// tiles, with a built-in stylesheet. A pure function of plain data, so that the walk that finds
// the albums, the job that writes them and the tests each use it alone. It trades the plain
// page's byte-for-byte fixed text for a page that stands on its own in a browser: charset,
// viewport, title, thumbnails' sizes for a layout that does not jump, and lazy loading so that a
// big album asks for the first screenfuls only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/albums/album_download.h"
#include "state/store.h"

namespace mosaiko {

// An album above this one. `index_path` is that album's index.html relative to this page, raw,
// "/"-separated ("../../index.html").
struct AlbumCrumb {
    std::string name;
    std::string index_path;
};

// A sub-album: linked as `folder` + "/index.html", shown by its cover (the first picture of the
// sub-album in page order, at any depth) with `picture_count`, which counts those at any depth
// too. `cover_path` is relative to this page, raw, "/"-separated; empty when no picture of the
// sub-album has a thumbnail, and the tile then has no picture.
struct SubAlbumTile {
    std::string name;
    std::string folder;
    std::string cover_path;
    std::uint32_t cover_width = 0;
    std::uint32_t cover_height = 0;
    std::uint64_t picture_count = 0;
    std::string summary{};  // the first paragraph of its album.md's text, plain text; may be empty
};

// A picture of this album: its copy and thumbnail relative to this page, raw, "/"-separated;
// the thumbnail's size in pixels, as written; the source file's name, shown as the alt text.
struct PictureTile {
    std::string copy_path;  // empty when the site keeps no copy of it (`--originals none`, or one it cannot clean)
    std::string thumbnail_path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string file_name;
    // The display image the viewer opens ("view/IMG_1.jpg"), relative to this page, and its size
    // in pixels; the path is empty when the site makes none (`--display-size 0`). Without
    // JavaScript the tile links it, else the copy, else the thumbnail.
    // The thumbnail at half the bound, offered beside it for a tile that small screens show small;
    // empty when there is none.
    std::string small_path;
    std::uint32_t small_width = 0;
    std::string view_path;
    std::uint32_t view_width = 0;
    std::uint32_t view_height = 0;
    // Of a tile that shows a film: the MIME types a browser may know its container by, best first,
    // space-separated ("video/quicktime video/mp4"), from the format table; empty for a picture.
    // The viewer plays `copy_path` (when there is one) with the display image as its poster.
    std::string film_types;
    // The web version of the tile's film ("view/IMG_2.mp4"), which the viewer plays instead of the
    // copy; empty when the film plays everywhere as it is, or the site makes none.
    std::string web_path;
    // Of a Live Photo's still: the web version of its clip, which the viewer plays on request.
    std::string live_path;
    // The day the picture was taken, "2024-06-01", and the time of day, "14:03:05", both on the
    // camera's clock, for the caption; empty when unknown.
    std::string taken_date;
    std::string taken_time;
    // The picture's own title and description, plain text (escaped here), for the caption and the
    // tile's alt text; empty when it gives none.
    std::string title;
    std::string description;
    // How long a film runs, "0:04" or "1:02:10", shown on its tile; empty for a picture, or a film
    // whose container does not say.
    std::string film_length;
};

// One album. `crumbs` run from the top album down to the parent; the top album has none and
// is named after the source folder (or by --title).
struct AlbumPage {
    std::string name;
    // The way from this page's folder to the site's top folder, "" or "../../", "/"-separated:
    // where the site's shared files (the viewer's scripts in "assets/") are found.
    std::string site_root;
    std::vector<AlbumCrumb> crumbs;
    std::vector<SubAlbumTile> albums;
    std::vector<PictureTile> pictures;
    // Which of the album's pages this is, from 1, and how many it has (album_page_split.h).
    std::size_t page_number = 1;
    std::size_t page_count = 1;
    AlbumDownload download{};  // none unless the site gives albums downloads
    // The album's text from its album.md, HTML made safe to carry (album_markdown.h), put in the
    // page as it is; empty when it has none.
    std::string text_html{};
    // The language of the words the page says of its own (page_words.h).
    Store::PageLanguage language = Store::PageLanguage::english;
    // What search engines and link previews say of the page (its meta description), plain text:
    // the album's own words when it has them, else what it holds and when ("12 pictures, from
    // 2024-06-01 to 2024-06-12"); none when empty.
    std::string description{};
};

// The first this many pictures of a page (covers first, then picture tiles) load at once: about
// a phone's first screen. The rest load as the reader nears them, so that a page of thousands of
// pictures asks for a few dozen before its load event.
inline constexpr std::size_t eager_pictures = 8;

// The whole page, UTF-8 with LF line ends. `stylesheet` goes inside <style> unchanged.
std::string album_page_html(const AlbumPage& page, std::string_view stylesheet);

// The built-in stylesheet: tiles in a grid that fits any width, light and dark schemes.
extern const std::string_view album_stylesheet;

}  // namespace mosaiko
