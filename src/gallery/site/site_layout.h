#pragma once

// Where every file of a site lies, relative to the destination, and so where every link of its
// pages points: the page, the preview, image and display folders of each album, the viewer's
// shared folder, and the site folder of each album. The steps, the record, prune and the pages
// all ask here, so that a file's path and the link to it cannot disagree.

#include <string>
#include <string_view>

#include "state/store.h"

namespace mosaiko {

// Every album's page in its site folder: its first page, the only one unless it has more
// pictures than a page shows.
inline constexpr std::string_view page_name = "index.html";
// The file name of an album's page `number` (from 1): "index.html", "page-2.html", ...
std::string page_file_name(std::size_t number);
// Whether `name` is one page_file_name gives or could give ("page-7.html").
bool is_page_file_name(std::string_view name);
// Every album's download of its pictures (--album-zip), beside its page; a download keeps its
// album's name through the page's link.
inline constexpr std::string_view album_zip_name = "album.zip";
// The folder of an album's display images, beside its image and preview folders.
inline constexpr const char* display_dir = "view";
// The site's folder of shared files (the viewer's), below DESTINATION; every page finds it
// through its way up.
inline constexpr std::string_view assets_dir = "assets";

// The folder of an album's small thumbnails inside its preview folder ("prev/half").
inline constexpr std::string_view small_preview_dir = "half";
std::string small_preview_of(std::string_view preview);

struct SiteLayout {
    std::string preview;  // the preview folder, one or more components ("prev", "thumbs/small")
    std::string image;    // the image folder
    std::string display;  // the display images' folder, "view"
    // The small thumbnails' folder, a folder of its own inside the preview folder: a stem may end
    // in anything, so no suffix after it could keep a small thumbnail's name from an entry's
    // thumbnail or copy.
    std::string small_preview;

    // The renditions' paths below an album's site folder are in renditions.h.

    // The site folder of the album at `album` (its folder below the source, "" for the top): the
    // same components, except that an album whose name is one of the site's own at that level
    // (the page, the download, the output folders, the viewer's folder at the top) gets a name with "_album"
    // after it. So does a name that already is such a name with "_album" after it, so that no
    // two albums ever share a folder and each keeps its folder from run to run.
    std::string album_folder(std::string_view album) const;

    // Whether `name`, a folder at the top of the destination (`top`) or below, is one the site
    // writes its own files into.
    bool is_site_name(std::string_view name, bool top) const;
};

// The layout the settings ask for, or why a folder name is refused: an absolute name or one
// with "..", which would put files outside the destination, or a name that names no folder.
struct LayoutOrRefusal {
    SiteLayout layout;
    std::string refusal;  // "the preview folder name "/x" is refused: …"; empty when usable
};
LayoutOrRefusal site_layout_of(const Store& settings);

}  // namespace mosaiko
