#pragma once

// The gallery settings: what the user chooses in the window or on the command line, with the
// defaults and the ranges written once, here.

#include <cstdint>
#include <optional>
#include <string>

namespace mosaiko {

// Folder paths are the operating system's byte strings.
using FolderPath = std::string;

extern const char* const default_stylesheet;

// The settings of the next gallery, with their defaults and the ranges of the two numbers, which
// the window's sliders and the command line keep to. A job takes a copy of them as they are.
struct Store {
    static constexpr std::uint32_t min_thumbnail_size = 1;
    static constexpr std::uint32_t max_thumbnail_size = 4000;
    static constexpr float min_quality = 1.0f;
    static constexpr float max_quality = 100.0f;

    std::string stylesheet = default_stylesheet;
    // An album site's stylesheet, when it is not the built-in one: the window's editor while
    // "Albums" is on, the command line's --stylesheet with --albums. An album page has another
    // shape than the plain page, so it never takes `stylesheet`.
    std::optional<std::string> album_stylesheet;
    std::string image_dir = "img";
    std::string preview_dir = "prev";
    std::optional<FolderPath> destination;
    std::optional<FolderPath> source;
    float quality = 65.0f;
    std::uint32_t thumbnail_size = 500;
    // Of an album site only: the long edge of the display image each picture gets for the viewer
    // (0: none), and whether visitors get the originals (copies in the image folder).
    static constexpr std::uint32_t max_display_size = 16384;
    std::uint32_t display_size = 2048;
    bool keep_originals = true;
    // With keep_originals, whether the copies leave out where each was taken (GPS, serial numbers);
    // without it, films are still copied that way, the one file they can be played from.
    bool originals_without_location = false;
    // Of an album site only: the order of each page's sub-albums (by name; or by the date of each
    // album's first picture, oldest or newest first) and of its pictures (by when they were taken,
    // oldest or newest first; or by name).
    enum class AlbumOrder { name, date, date_descending };
    enum class PictureOrder { date, date_descending, name };
    AlbumOrder album_order = AlbumOrder::name;
    PictureOrder picture_order = PictureOrder::date;
    // Of an album site only: the most pictures one page of an album shows; an album of more has
    // more pages, each linking to the others.
    static constexpr std::uint32_t max_page_size = 1000000;
    std::uint32_t page_size = 500;
    // Of an album site only: whether each album gets a download of its pictures (album.zip).
    bool album_zip = false;
    // Of an album site only: the top page's title (by default the source folder's name, or its
    // album.md's), and the language of the words the pages say of their own.
    std::optional<std::string> site_title;
    enum class PageLanguage { english, german, french, spanish };
    PageLanguage language = PageLanguage::english;
};

}  // namespace mosaiko
