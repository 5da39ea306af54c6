#pragma once

// The albums of a folder tree: the source folder and every folder below it that holds a picture at
// any depth, each with its pictures. A picture is a file whose extension picks a reader; anything
// else (sidecars, litter, documents) is counted and left out without a word; an album's own
// words, its album.md (album_text.h), are read into it instead. So are hidden names
// and the folders that NAS boxes and Windows leave behind. Symbolic links are followed where the
// bounds allow (by default, only to what lies inside the source folder), each real folder once, so
// a loop is walked once; the kernel's folders are never entered. The tree is read whole before any
// step runs: a page names its sub-albums and their covers, which only a whole walk knows.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/source_bounds.h"
#include "files/source_files.h"
#include "gallery/albums/album_text.h"
#include "gallery/report/job_report.h"
#include "gallery/steps/listed_entry.h"
#include "gallery/steps/stem_group.h"

namespace mosaiko {

// One picture of an album, as the walk found it, on its way to its tile.
struct AlbumPicture {
    ListedEntry listed;            // its path, file name and stem
    std::int64_t modified_ms = 0;  // its file's modification time, which places it when it is undated
    std::size_t group = 0;         // its group in Album::groups: the pictures that share its stem
};

// The pictures of an album that share a stem: one thumbnail, one tile.
struct PictureGroup {
    std::vector<std::size_t> members;  // in Album::pictures, in listing order
    GroupOutcome outcome;              // what became of it, once its steps ran
};

// One album: a folder of the tree with a picture somewhere at or below it.
struct Album {
    std::string relative;                 // its path below the source folder, "" for the source folder itself
    std::string name;                     // its folder's name; the source folder's own name for the top album
    std::vector<AlbumPicture> pictures;   // in listing order
    std::vector<PictureGroup> groups;     // in the listing order of their first pictures
    std::vector<std::size_t> sub_albums;  // indices into AlbumTree::albums, in natural name order
    std::uint64_t pictures_below = 0;     // its own pictures and those of every album below
    AlbumText text;                       // from its album.md, when it has one
};

// The name its page and tile show: its album.md's title, else its folder's name.
const std::string& shown_name(const Album& album);

struct AlbumTree {
    std::vector<Album> albums;   // the top album first, then every album below it, parents first
    std::uint64_t pictures = 0;  // in every album
    std::uint64_t left_out = 0;  // files that are not pictures
    std::uint64_t failures = 0;  // folders or names that could not be read, each reported once
    SourceFiles originals;       // every picture of the tree, which nothing may write
};

// Walks the tree under `source`, leaving out the folder `destination` (when it lies inside the
// tree, a site made into its own source) and the links that `bounds` do not allow (one note each),
// and reporting what cannot be read to `report`. The top album is always there, with or without
// pictures. Each album's pictures are grouped by stem.
AlbumTree walk_album_tree(const std::string& source, const std::string& destination, const SourceBounds& bounds,
                          JobReport& report);

// Whether a folder of this name is left out of every album (hidden, or left by a NAS or Windows).
bool is_left_out_folder(std::string_view name);

}  // namespace mosaiko
