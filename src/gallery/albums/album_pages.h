#pragma once

// What each album's page shows, once every step has run: its pictures in the order they were
// taken (undated ones by their file's modification time, ties in natural name order), one tile
// per group of files that share a stem, linking the member a browser shows best; its sub-albums
// in natural name order, each with its cover (the picture its album.md chooses, else the first
// picture in page order at any depth) and the number of pictures it holds at any depth; and the
// way up. Albums go by their album.md's titles where they have one. A group that could not be
// made has no tile: a page never shows a broken picture.

#include <cstddef>
#include <string>
#include <vector>

#include "gallery/albums/album_page.h"
#include "gallery/albums/album_tree.h"
#include "gallery/site/renditions.h"
#include "gallery/site/site_layout.h"
#include "state/store.h"

namespace mosaiko {

// The orders a site's pages follow (the settings' album_order and picture_order).
struct PageOrder {
    Store::AlbumOrder albums = Store::AlbumOrder::name;
    Store::PictureOrder pictures = Store::PictureOrder::date;
};

// The pages of every album of `tree`, in the tree's order, from what became of each album's
// groups. Every path a page links is the layout's path of that file, taken relative to the page's
// folder.
std::vector<AlbumPage> lay_out_albums(const AlbumTree& tree, const SiteRenditions& renditions, const SiteLayout& layout,
                                      const PageOrder& order = {});

// Of a group's members that were made, the one a browser shows best: JPEG, then PNG, WebP, GIF,
// AVIF, then the rest, films last, in listing order among equals. `names` in listing order.
std::size_t best_shown(const std::vector<std::string>& names, const std::vector<bool>& made);

}  // namespace mosaiko
