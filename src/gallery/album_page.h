/*
 * Holds the plain data of one album's page and declares the function that renders it, which writes
 * crumbs and tiles in their vector order.
 */
#pragma once

// Placeholder of the album page, replaced by the page's own module.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mosaiko {

struct AlbumCrumb { std::string name; std::string index_path; };
// `folder` takes no trailing slash: the page appends "/index.html", so "2019" links to
// "2019/index.html".
struct SubAlbumTile { std::string name; std::string folder; std::string cover_path; std::uint32_t cover_width = 0, cover_height = 0; std::uint64_t picture_count = 0; };
struct PictureTile { std::string copy_path; std::string thumbnail_path; std::uint32_t width = 0, height = 0; std::string file_name; };
struct AlbumPage { std::string name; std::vector<AlbumCrumb> crumbs; std::vector<SubAlbumTile> albums; std::vector<PictureTile> pictures; };
std::string album_page_html(const AlbumPage& page, std::string_view stylesheet);
extern const std::string_view album_stylesheet;

}  // namespace mosaiko
