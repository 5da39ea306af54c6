/*
 * Builds an album's page as one string, in the order crumbs, heading, sub-albums, pictures, with
 * the stylesheet inline so that the page needs no separate CSS file.
 */
#include "gallery/album_page.h"

#include "gallery/page.h"

namespace mosaiko {

// A const at namespace scope is private to its file by default; the extern declaration in the
// included header lets other files link to it.
const std::string_view album_stylesheet = "body{font-family:sans-serif}";

std::string album_page_html(const AlbumPage& page, std::string_view stylesheet) {
    std::string html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + page.name + "</title><style>" + std::string(stylesheet) + "</style></head><body>\n";
    for (const AlbumCrumb& crumb : page.crumbs) html += "<a href=\"" + link_text(crumb.index_path) + "\">" + crumb.name + "</a>\n";
    html += "<h1>" + page.name + "</h1>\n";
    for (const SubAlbumTile& album : page.albums)
        html += "<a href=\"" + link_text(album.folder) + "/index.html\"><img src=\"" + link_text(album.cover_path) + "\" width=\"" + std::to_string(album.cover_width) + "\" height=\"" + std::to_string(album.cover_height) + "\">" + album.name + " " + std::to_string(album.picture_count) + "</a>\n";
    // The stated width and height let the browser reserve a tile's space before its lazily loaded
    // thumbnail arrives.
    for (const PictureTile& tile : page.pictures)
        html += "<a href=\"" + link_text(tile.copy_path) + "\"><img src=\"" + link_text(tile.thumbnail_path) + "\" width=\"" + std::to_string(tile.width) + "\" height=\"" + std::to_string(tile.height) + "\" loading=\"lazy\" decoding=\"async\" alt=\"" + tile.file_name + "\"></a>\n";
    return html + "</body></html>\n";
}

}  // namespace mosaiko
