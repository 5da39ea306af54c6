#include "gallery/albums/album_page.h"

#include <utility>

#include "gallery/albums/album_page_split.h"
#include "gallery/albums/page_words.h"
#include "gallery/albums/site_assets.h"
#include "gallery/site/site_text.h"

namespace mosaiko {

namespace {

// An <img> with the thumbnail's own size, so that the browser reserves its box before the file
// arrives; the first few of a page load at once, the rest as the reader scrolls near them.
void append_img(std::string& out, std::string_view class_name, std::string_view path, std::uint32_t width,
                std::uint32_t height, std::size_t& images_so_far, std::string_view alt, std::string_view sources = {}) {
    out += "<img";
    if (!class_name.empty()) {
        out += " class=\"";
        out += class_name;
        out += '"';
    }
    out += " src=\"";
    out += link_to(path);
    out += sources;
    out += "\" width=\"";
    out += std::to_string(width);
    out += "\" height=\"";
    out += std::to_string(height);
    out += images_so_far++ < eager_pictures ? "\" loading=\"eager\"" : "\" loading=\"lazy\"";
    out += " decoding=\"async\" alt=\"";
    append_html_text(out, alt);
    out += "\">";
}

// Both thumbnails of a picture tile for the browser to choose from by the tile's width on the
// screen, which the grid of the stylesheet gives: on a phone two columns of 47vw (less 3 px of the
// gap, which changes no choice), three up to 900 px, then about 18vw each. Written short, as it
// stands on every tile of a page of hundreds. ("sizes=auto", which would measure each lazy tile,
// gave every lazy tile the full thumbnail on a 1x phone in Chromium 156.) Starts with the src attribute's closing quote and ends inside the last attribute's,
// as append_img writes it; empty without a small thumbnail.
std::string picture_sources(const PictureTile& picture) {
    if (picture.small_path.empty()) return {};
    std::string sources = "\" srcset=\"";
    sources += srcset_link_to(picture.small_path);
    sources += ' ' + std::to_string(picture.small_width) + "w, ";
    sources += srcset_link_to(picture.thumbnail_path);
    sources += ' ' + std::to_string(picture.width) + "w\" sizes=\"(max-width:459px) 47vw,(max-width:899px) 31vw,18vw";
    return sources;
}

// The viewer's one script, from the site's shared folder. It fetches PhotoSwipe and the viewer's
// stylesheets itself, and is async: neither the page's first paint nor its DOMContentLoaded waits
// for the viewer, whose files would otherwise queue behind the first screen's thumbnails (and a
// page whose scripts are off loads none of them). The script takes its words from its element.
void append_viewer_assets(std::string& out, std::string_view site_root, const PageWords& words) {
    out += "<script src=\"";
    out += link_to(std::string(site_root) + std::string(assets_dir) + "/" + std::string(viewer_page_script));
    out += '"';
    append_viewer_words(out, words);
    out += " async></script>\n";
}

bool has_display_image(const AlbumPage& page) {
    for (const PictureTile& picture : page.pictures)
        if (!picture.view_path.empty()) return true;
    return false;
}

// A data-* attribute of text for the viewer, left out when the text is empty.
void append_data(std::string& out, std::string_view name, std::string_view text) {
    if (text.empty()) return;
    out += " data-";
    out += name;
    out += "=\"";
    append_html_text(out, text);
    out += '"';
}

// What the viewer needs of a picture, on its tile's link: the display image's size, the name,
// words, day and time for the caption, and the copy offered as the original (or played, for a
// film).
void append_viewer_data(std::string& out, const PictureTile& picture) {
    out += " data-pswp-width=\"" + std::to_string(picture.view_width) + "\" data-pswp-height=\"" +
           std::to_string(picture.view_height) + "\" data-name=\"";
    append_html_text(out, picture.file_name);
    out += '"';
    append_data(out, "title", picture.title);
    append_data(out, "description", picture.description);
    append_data(out, "date", picture.taken_date);
    append_data(out, "time", picture.taken_time);
    if (!picture.copy_path.empty()) {
        out += " data-original=\"";
        out += link_to(picture.copy_path);
        out += '"';
    }
    append_data(out, "film", picture.film_types);
    for (const auto& [attribute, path] :
         {std::pair{" data-web=\"", &picture.web_path}, {" data-live=\"", &picture.live_path}})
        if (!path->empty()) {
            out += attribute;
            out += link_to(*path);
            out += '"';
        }
}

// The tile's alt text, which is its link's accessible name: the picture's own title, else its
// description, else its file name; a film says that it is one, and how long it runs
// ("clip.mp4, film, 0:04").
std::string alt_text(const PictureTile& picture, const PageWords& words) {
    std::string alt = !picture.title.empty()         ? picture.title
                      : !picture.description.empty() ? picture.description
                                                     : picture.file_name;
    if (!picture.film_types.empty()) {
        alt += ", ";
        alt += words.film;
        if (!picture.film_length.empty()) alt += ", " + picture.film_length;
    }
    return alt;
}

// A picture tile. Without JavaScript the link opens the display image, else the copy, else the
// thumbnail itself. A film's tile bears a play mark and its length over the thumbnail, hidden from
// screen readers, which hear both in the alt text.
void append_picture_tile(std::string& out, const PictureTile& picture, std::size_t& images, const PageWords& words) {
    const std::string& target = !picture.view_path.empty()   ? picture.view_path
                                : !picture.copy_path.empty() ? picture.copy_path
                                                             : picture.thumbnail_path;
    out += "<a href=\"";
    out += link_to(target);
    out += '"';
    if (!picture.view_path.empty()) append_viewer_data(out, picture);
    out += '>';
    append_img(out, "", picture.thumbnail_path, picture.width, picture.height, images, alt_text(picture, words),
               picture_sources(picture));
    if (!picture.film_types.empty()) {
        out += "<span class=\"film-mark\" aria-hidden=\"true\"><span class=\"play\">▶\uFE0E</span>";
        if (!picture.film_length.empty()) {
            out += ' ';
            append_html_text(out, picture.film_length);
        }
        out += "</span>";
    }
    out += "</a>\n";
}

// The way up, each album above by its page; the top album has none.
void append_crumbs(std::string& out, const AlbumPage& page, const PageWords& words) {
    if (page.crumbs.empty()) return;
    out += "<nav class=\"crumbs\" aria-label=\"";
    append_html_text(out, words.albums_above);
    out += "\">";
    for (const AlbumCrumb& crumb : page.crumbs) {
        out += "<a href=\"";
        out += link_to(crumb.index_path);
        out += "\">";
        append_html_text(out, crumb.name);
        // The separators are text, so that a replaced stylesheet still shows them.
        out += "</a> <span aria-hidden=\"true\">›</span> ";
    }
    out += "</nav>\n";
}

// The sub-albums' tiles: cover, name, the first words of the album's text, how many pictures.
void append_album_tiles(std::string& out, const AlbumPage& page, std::size_t& images, const PageWords& words) {
    if (page.albums.empty()) return;
    out += "<div class=\"albums\">\n";
    for (const SubAlbumTile& album : page.albums) {
        out += "<a class=\"album\" href=\"";
        out += link_to(album.folder + "/index.html");
        out += "\">";
        // The name below says what the cover is: the picture itself needs no alt text.
        if (album.cover_path.empty())
            out += "<span class=\"cover\"></span>";
        else
            append_img(out, "cover", album.cover_path, album.cover_width, album.cover_height, images, "");
        out += "<span class=\"name\">";
        append_html_text(out, album.name);
        out += "</span>";
        if (!album.summary.empty()) {
            out += "<span class=\"summary\">";
            append_html_text(out, album.summary);
            out += "</span>";
        }
        out += "<span class=\"count\">";
        append_html_text(out, count_of_pictures(album.picture_count, words));
        out += "</span></a>\n";
    }
    out += "</div>\n";
}

// The page's head. The charset comes first: a browser looks for it in the page's first 1024 bytes,
// and many static hosts send HTML without one. The icon is linked on every page, with or without
// the viewer: of a page that names none, the browser asks for /favicon.ico at the top of the host,
// which the site does not hold, and every visit logs a failed request.
void append_head(std::string& out, const AlbumPage& page, std::string_view stylesheet, const PageWords& words) {
    out += "<!DOCTYPE html>\n<html lang=\"";
    out += words.code;
    out += "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    append_html_text(out, page.name);
    out += "</title>\n";
    if (!page.description.empty()) {
        out += "<meta name=\"description\" content=\"";
        append_html_text(out, page.description);
        out += "\">\n";
    }
    out += "<link rel=\"icon\" href=\"";
    out += link_to(std::string(page.site_root) + std::string(assets_dir) + "/" + std::string(site_icon));
    out += "\" type=\"image/svg+xml\">\n<style>\n";
    out += stylesheet;
    out += "\n</style>\n";
    append_page_seeker(out, page);
    if (has_display_image(page)) append_viewer_assets(out, page.site_root, words);
    out += "</head>\n";
}

}  // namespace

std::string album_page_html(const AlbumPage& page, std::string_view stylesheet) {
    const PageWords& words = page_words(page.language);
    std::string out;
    out.reserve(1024 + stylesheet.size() + page.text_html.size() + 160 * (page.albums.size() + page.pictures.size()));
    append_head(out, page, stylesheet, words);
    out += "<body>\n<header>\n";
    append_crumbs(out, page, words);
    out += "<h1>";
    append_html_text(out, page.name);
    out += "</h1>\n";
    append_album_download(out, page.download, words);
    out += "</header>\n<main>\n";
    if (!page.text_html.empty()) {
        out += "<div class=\"album-text\">\n";
        out += page.text_html;
        out += "</div>\n";
    }
    append_page_links(out, page);
    std::size_t images = 0;
    append_album_tiles(out, page, images, words);
    if (!page.pictures.empty()) {
        out += "<div class=\"pictures\">\n";
        for (const PictureTile& picture : page.pictures) append_picture_tile(out, picture, images, words);
        out += "</div>\n";
    }
    append_page_links(out, page);
    out += "</main>\n</body>\n</html>\n";
    return out;
}

}  // namespace mosaiko
